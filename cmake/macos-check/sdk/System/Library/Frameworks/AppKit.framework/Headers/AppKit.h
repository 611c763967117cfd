/* AppKit as the binding uses it, for the build check on Linux: our own declarations of the
 * classes and methods that bindings/macos calls, with the SDK's names and types. */
#ifndef _TOVRA_APPKIT_H
#define _TOVRA_APPKIT_H
#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/Foundation.h>

typedef NSString* NSPasteboardType;
typedef NSUInteger NSEventType;
typedef NSUInteger NSEventModifierFlags;
typedef NSInteger NSApplicationActivationPolicy; /* 0 = regular */
typedef NSUInteger NSBitmapImageFileType;
enum { NSBitmapImageFileTypePNG = 4 };
typedef NSString* NSBitmapImageRepPropertyKey;

@interface NSScreen : NSObject
@property(class, readonly, copy) NSArray<NSScreen*>* screens;
@property(readonly) NSRect frame;
@end

@interface NSPasteboardItem : NSObject
- (NSString*)stringForType:(NSPasteboardType)type;
@end

@interface NSPasteboard : NSObject
@property(class, readonly, strong) NSPasteboard* generalPasteboard;
@property(readonly) NSInteger changeCount;
@property(readonly, copy) NSArray<NSPasteboardItem*>* pasteboardItems;
- (NSString*)stringForType:(NSPasteboardType)type;
- (NSInteger)clearContents;
- (BOOL)setString:(NSString*)string forType:(NSPasteboardType)type;
- (BOOL)writeObjects:(NSArray*)objects;
@end

@interface NSImage : NSObject
@property(readonly, strong) NSData* TIFFRepresentation;
@end

@interface NSBitmapImageRep : NSObject
+ (instancetype)imageRepWithData:(NSData*)data;
- (NSData*)representationUsingType:(NSBitmapImageFileType)type
                        properties:(NSDictionary<NSBitmapImageRepPropertyKey, id>*)properties;
@end

@interface NSRunningApplication : NSObject
@property(readonly, copy) NSString* localizedName;
@property(readonly, copy) NSString* bundleIdentifier;
@property(readonly) NSApplicationActivationPolicy activationPolicy;
@property(readonly, strong) NSImage* icon;
@end

@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
@property(readonly, strong) NSRunningApplication* frontmostApplication;
@property(readonly, copy) NSArray<NSRunningApplication*>* runningApplications;
@end

@interface NSGraphicsContext : NSObject
@end

@interface NSEvent : NSObject
+ (NSEvent*)otherEventWithType:(NSEventType)type
                      location:(NSPoint)location
                 modifierFlags:(NSEventModifierFlags)flags
                     timestamp:(NSTimeInterval)time
                  windowNumber:(NSInteger)windowNumber
                       context:(NSGraphicsContext*)context
                       subtype:(short)subtype
                         data1:(NSInteger)data1
                         data2:(NSInteger)data2;
@property(readonly) CGEventRef CGEvent;
@end

#endif
