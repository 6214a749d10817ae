#pragma once
// The application user model ID that groups the launcher and the desktop application under one
// taskbar button (the Java runtime reads it from its startup title).
namespace vortaline::launcher {

inline constexpr wchar_t taskbar_identity[] = L"Vortaline.Assinador";

}  // namespace vortaline::launcher
