#pragma once
// The results a modal run of our dialogs ends with, as their callers test them.

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDNO = 7;
