#pragma once
// The private display interfaces that no SDK declares, declared here for both the Mac build and
// the build check on Linux.
#import <CoreGraphics/CoreGraphics.h>
#import <Foundation/Foundation.h>

extern "C" {

// The mode-table functions that CoreGraphics exports. The signatures are the ones that display
// tools have used for many releases; a status is a CGError (0 = success), and a mode number
// selects a table entry. The description is a block of the given length that the call fills.
CGError CGSGetNumberOfDisplayModes(CGDirectDisplayID display, int* count);
CGError CGSGetDisplayModeDescriptionOfLength(CGDirectDisplayID display, int index,
                                             void* description, int length);
CGError CGSGetCurrentDisplayMode(CGDirectDisplayID display, int* index);
CGError CGSConfigureDisplayMode(CGDisplayConfigRef config, CGDirectDisplayID display,
                                int modeNumber);

}  // extern "C"

// The two messages of MonitorPanel's MPDisplay that rotation uses: the display's identifier in,
// the rotation in whole degrees as an int. The class itself is looked up by name at run time and
// both selectors are checked, so a class or selector missing from a system release shows as "no
// display object" (nothing is requested) instead of a failure to load the library.
@protocol TovraMonitorPanelDisplay <NSObject>
- (instancetype)initWithCGSDisplayID:(CGDirectDisplayID)display;
- (void)setOrientation:(int)degrees;
@end
