/* The root class and protocol as the binding uses them, for the build check on Linux. */
#ifndef _TOVRA_OBJC_NSOBJECT_H
#define _TOVRA_OBJC_NSOBJECT_H
#include <objc/objc.h>

@class NSString;

@protocol NSObject
- (BOOL)isEqual:(id)object;
- (BOOL)respondsToSelector:(SEL)selector;
@property(readonly, copy) NSString* description;
@end

__attribute__((objc_root_class))
@interface NSObject<NSObject> {
    Class isa;
}
+ (instancetype)alloc;
+ (instancetype)new;
+ (Class)class;
+ (BOOL)instancesRespondToSelector:(SEL)selector;
- (instancetype)init;
@end

#endif
