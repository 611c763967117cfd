/* Foundation as the binding uses it, for the build check on Linux: our own declarations of the
 * classes, methods and functions that bindings/macos calls, with the SDK's names, types and
 * nullability, each under the SDK header that declares it (named above it). Nothing else of
 * Foundation is declared here. Which library exports each class is in Foundation.tbd and
 * CoreFoundation.tbd; tests/macos/PlatformSurface.txt says where each fact comes from. */
#ifndef _TOVRA_FOUNDATION_H
#define _TOVRA_FOUNDATION_H
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGGeometry.h>
#include <objc/NSObject.h>
#include <objc/objc.h>

/* NSObjCRuntime.h */
#define NS_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define NS_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")
#define NS_RETURNS_INNER_POINTER __attribute__((objc_returns_inner_pointer))
typedef long NSInteger;
typedef unsigned long NSUInteger;

/* NSString.h */
typedef NSUInteger NSStringEncoding;
enum { NSUTF8StringEncoding = 4 };

/* NSDate.h */
typedef double NSTimeInterval;

/* NSGeometry.h */
typedef CGPoint NSPoint;
typedef CGSize NSSize;
typedef CGRect NSRect;

/* NSJSONSerialization.h */
typedef NSUInteger NSJSONWritingOptions;

NS_ASSUME_NONNULL_BEGIN

#ifdef __cplusplus
extern "C" {
#endif
/* NSObjCRuntime.h */
void NSLog(NSString* format, ...) __attribute__((__format__(__NSString__, 1, 2)));
Class _Nullable NSClassFromString(NSString* aClassName);
#ifdef __cplusplus
}
#endif

/* NSGeometry.h */
static inline NSPoint NSMakePoint(CGFloat x, CGFloat y) {
    NSPoint point;
    point.x = x;
    point.y = y;
    return point;
}

/* NSEnumerator.h */
typedef struct {
    unsigned long state;
    id __unsafe_unretained _Nullable* _Nullable itemsPtr;
    unsigned long* _Nullable mutationsPtr;
    unsigned long extra[5];
} NSFastEnumerationState;

@protocol NSFastEnumeration
- (NSUInteger)countByEnumeratingWithState:(NSFastEnumerationState*)state
                                  objects:(id __unsafe_unretained[])buffer
                                    count:(NSUInteger)length;
@end

@class NSData;

/* NSObject.h */
@protocol NSCopying
@end

/* NSString.h */
@interface NSString : NSObject <NSCopying>
+ (nullable instancetype)stringWithUTF8String:(const char*)nullTerminatedCString;
- (nullable instancetype)initWithBytes:(const void*)bytes
                                length:(NSUInteger)len
                              encoding:(NSStringEncoding)encoding;
- (nullable NSData*)dataUsingEncoding:(NSStringEncoding)encoding;
@end

/* NSData.h: bytes points into the data object (an inner pointer), so ARC keeps the object alive
 * while the expression that read it runs. */
@interface NSData : NSObject
+ (instancetype)dataWithBytes:(nullable const void*)bytes length:(NSUInteger)length;
@property(readonly) const void* bytes NS_RETURNS_INNER_POINTER;
@property(readonly) NSUInteger length;
- (BOOL)writeToFile:(NSString*)path atomically:(BOOL)useAuxiliaryFile;
@end

/* NSArray.h */
@interface NSArray<__covariant ObjectType> : NSObject <NSFastEnumeration>
+ (instancetype)arrayWithObjects:(const ObjectType _Nonnull[_Nonnull])objects count:(NSUInteger)cnt;
@property(readonly) NSUInteger count;
@end

@interface NSMutableArray<ObjectType> : NSArray <ObjectType>
+ (instancetype)array;
- (void)addObject:(ObjectType)object;
@end

/* NSDictionary.h */
@interface NSDictionary<__covariant KeyType, __covariant ObjectType> : NSObject
+ (instancetype)dictionaryWithObjects:(const ObjectType _Nonnull[_Nullable])objects
                              forKeys:(const KeyType<NSCopying> _Nonnull[_Nullable])keys
                                count:(NSUInteger)cnt;
@end

@interface NSMutableDictionary<KeyType, ObjectType> : NSDictionary <KeyType, ObjectType>
+ (instancetype)dictionary;
- (void)setObject:(nullable ObjectType)obj forKeyedSubscript:(KeyType<NSCopying>)key;
@end

/* NSValue.h */
@interface NSNumber : NSObject
+ (NSNumber*)numberWithBool:(BOOL)value;
+ (NSNumber*)numberWithLongLong:(long long)value;
+ (NSNumber*)numberWithUnsignedLongLong:(unsigned long long)value;
+ (NSNumber*)numberWithDouble:(double)value;
@end

/* NSNull.h */
@interface NSNull : NSObject
+ (NSNull*)null;
@end

/* NSError.h */
@interface NSError : NSObject
@end

/* NSException.h */
typedef NSString* NSExceptionName;
__attribute__((__objc_exception__))
@interface NSException : NSObject
@property(readonly, copy) NSExceptionName name;
@property(nullable, readonly, copy) NSString* reason;
@end

/* NSURL.h */
@interface NSURL : NSObject
+ (nullable instancetype)URLWithString:(NSString*)URLString;
+ (NSURL*)fileURLWithPath:(NSString*)path;
@property(nullable, readonly, copy) NSString* absoluteString;
@property(nullable, readonly, copy) NSString* path;
@property(readonly, getter=isFileURL) BOOL fileURL;
@end

/* NSJSONSerialization.h */
@interface NSJSONSerialization : NSObject
+ (BOOL)isValidJSONObject:(id)obj;
+ (nullable NSData*)dataWithJSONObject:(id)obj
                               options:(NSJSONWritingOptions)opt
                                 error:(NSError**)error;
@end

/* NSAppleEventDescriptor.h */
@interface NSAppleEventDescriptor : NSObject
@end

/* NSAppleScript.h */
@interface NSAppleScript : NSObject <NSCopying>
- (nullable instancetype)initWithSource:(NSString*)source;
- (nullable NSAppleEventDescriptor*)executeAndReturnError:
    (NSDictionary<NSString*, id>* _Nullable* _Nullable)errorInfo;
@end

NS_ASSUME_NONNULL_END
#endif
