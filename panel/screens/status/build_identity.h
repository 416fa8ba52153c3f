#pragma once
// The firmware's identity as the boot banner and the panel show it: "%s v%s.%s.%s.%s%s" with the
// part number, the four version fields and the suffix.

namespace build_identity {

inline constexpr const char kPartNumber[] = "PX40317";
inline constexpr const char kMajor[] = "1";
inline constexpr const char kMinor[] = "9";
inline constexpr const char kBuild[] = "4588";
inline constexpr const char kRevision[] = "53";
inline constexpr const char kSuffix[] = "";

}  // namespace build_identity
