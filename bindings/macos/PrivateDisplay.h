#pragma once
// The private display interfaces that no SDK declares, declared here for both the Mac build and
// the build check on Linux.
#import <CoreGraphics/CoreGraphics.h>
#import <Foundation/Foundation.h>

namespace tovra::macos {

// The mode-table functions that CoreGraphics exports. The signatures are the ones that display
// tools have used for many releases; a status is a CGError (0 = success), and a mode number
// selects a table entry. The description is a block of the given length that the call fills.
// They are private, so any release may drop one: the library looks each up by name when first
// used instead of binding it at load, where one missing symbol would stop the whole library
// loading.
using NumberOfDisplayModesFunction = CGError(CGDirectDisplayID display, int* count);
using DisplayModeDescriptionFunction = CGError(CGDirectDisplayID display, int index,
                                               void* description, int length);
using CurrentDisplayModeFunction = CGError(CGDirectDisplayID display, int* index);
using ConfigureDisplayModeFunction = CGError(CGDisplayConfigRef config, CGDirectDisplayID display,
                                             int modeNumber);

}  // namespace tovra::macos

// The two messages of MonitorPanel's MPDisplay that rotation uses: the display's identifier in,
// the rotation in whole degrees as an int. The framework is linked weakly and the class looked up
// by name at run time, both selectors checked, so a framework, class or selector missing from a
// system release shows as "no display object" (nothing is requested) instead of a failure to
// load the library.
@protocol TovraMonitorPanelDisplay <NSObject>
- (instancetype)initWithCGSDisplayID:(CGDirectDisplayID)display;
- (void)setOrientation:(int)degrees;
@end
