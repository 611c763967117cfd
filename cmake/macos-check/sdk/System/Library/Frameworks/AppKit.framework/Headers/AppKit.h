/* AppKit as the binding uses it, for the build check on Linux: our own declarations of the
 * classes and methods that bindings/macos calls, with the SDK's names, types and nullability,
 * each under the SDK header that declares it (named above it). */
#ifndef _TOVRA_APPKIT_H
#define _TOVRA_APPKIT_H
#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/Foundation.h>

NS_ASSUME_NONNULL_BEGIN

/* NSScreen.h */
@interface NSScreen : NSObject
@property(class, readonly, copy) NSArray<NSScreen*>* screens;
@property(readonly) NSRect frame;
@end

/* NSPasteboard.h and NSPasteboardItem.h */
typedef NSString* NSPasteboardType;

@interface NSPasteboardItem : NSObject
- (nullable NSString*)stringForType:(NSPasteboardType)type;
@end

@interface NSPasteboard : NSObject
@property(class, readonly, strong) NSPasteboard* generalPasteboard;
@property(readonly) NSInteger changeCount;
@property(nullable, readonly, copy) NSArray<NSPasteboardItem*>* pasteboardItems;
- (nullable NSString*)stringForType:(NSPasteboardType)dataType;
- (NSInteger)clearContents;
- (BOOL)setString:(NSString*)string forType:(NSPasteboardType)dataType;
- (BOOL)writeObjects:(NSArray*)objects;
@end

/* NSImage.h: TIFFRepresentation is a new data object each time (copy). */
@interface NSImage : NSObject
@property(nullable, readonly, copy) NSData* TIFFRepresentation;
@end

/* NSImageRep.h and NSBitmapImageRep.h */
typedef NSUInteger NSBitmapImageFileType;
enum { NSBitmapImageFileTypePNG = 4 };
typedef NSString* NSBitmapImageRepPropertyKey;

@interface NSImageRep : NSObject <NSCopying>
@end

@interface NSBitmapImageRep : NSImageRep
+ (nullable instancetype)imageRepWithData:(NSData*)data;
- (nullable NSData*)representationUsingType:(NSBitmapImageFileType)storageType
                                 properties:
                                     (NSDictionary<NSBitmapImageRepPropertyKey, id>*)properties;
@end

/* NSRunningApplication.h */
typedef NSInteger NSApplicationActivationPolicy; /* 0 = NSApplicationActivationPolicyRegular */

@interface NSRunningApplication : NSObject
@property(nullable, readonly, copy) NSString* localizedName;
@property(nullable, readonly, copy) NSString* bundleIdentifier;
@property(readonly) NSApplicationActivationPolicy activationPolicy;
@property(nullable, readonly, strong) NSImage* icon;
@end

/* NSWorkspace.h */
@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
@property(nullable, readonly, strong) NSRunningApplication* frontmostApplication;
@property(readonly, copy) NSArray<NSRunningApplication*>* runningApplications;
@end

/* NSGraphicsContext.h */
@interface NSGraphicsContext : NSObject
@end

/* NSEvent.h: the CGEvent it hands out is autoreleased. */
typedef NSUInteger NSEventType;
typedef NSUInteger NSEventModifierFlags;

@interface NSEvent : NSObject <NSCopying>
+ (nullable NSEvent*)otherEventWithType:(NSEventType)type
                               location:(NSPoint)location
                          modifierFlags:(NSEventModifierFlags)flags
                              timestamp:(NSTimeInterval)time
                           windowNumber:(NSInteger)wNum
                                context:(nullable NSGraphicsContext*)unusedPassNil
                                subtype:(short)subtype
                                  data1:(NSInteger)d1
                                  data2:(NSInteger)d2;
@property(nullable, readonly) CGEventRef CGEvent;
@end

NS_ASSUME_NONNULL_END
#endif
