#pragma once
// The library's catalogue of diagnostic lines. These texts are part of the interface: hosts and
// log readers match them, so they are kept exactly as written here, Chinese included.

namespace tovra::messages {

// Display queries
inline constexpr char kResolution[] = "分辨率: %.0fx%.0f, 刷新率: %.2fHz";
inline constexpr char kNoSupportedResolutions[] = "无法获取显示器支持的分辨率";

// Resolution switching
inline constexpr char kSetResolutionException[] = "设置分辨率异常: %@";
inline constexpr char kNoDisplayModes[] = "无法获取显示模式";
inline constexpr char kNoMatchingResolution[] = "未找到匹配的分辨率 %fx%f,刷新率：%fHz";
inline constexpr char kInvalidDisplayOrResolution[] = "无效的显示器ID或分辨率";
inline constexpr char kSetResolutionFailed[] = "设置分辨率失败: %fx%f @ %fHz";

// Arrangement and rotation
inline constexpr char kDisplayCount[] = "显示器数量: %d";
inline constexpr char kUnhandledModeType[] = "SetDisplayModeType type: %d";
inline constexpr char kModeTypeException[] = "SetDisplayModeType 异常: %@";
inline constexpr char kRotationWaiting[] =
    "Waited %lu of %i seconds for screen %d to complete rotating\n";
inline constexpr char kRotationUnconfirmed[] =
    "Unable to confirm if screen %d successfully rotated to degree:%i\n";

// Clipboard
inline constexpr char kFileToClipboard[] = "文件写入到剪切板: %@";
inline constexpr char kFilesWritten[] = "已写入 %lu 个文件到剪切板";

// Applications, scripts
inline constexpr char kActiveAppName[] = "name: %@";
inline constexpr char kScriptError[] = "AppleScript error: %@";

}  // namespace tovra::messages
