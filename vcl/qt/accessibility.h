// What screen readers are told about the window library's widgets beyond
// Qt's own defaults: a widget carrying the kAccessibleRole property gets
// that role.
#pragma once

namespace vcl {

inline constexpr const char* kAccessibleRole = "q7_accessible_role";
inline constexpr const char* kRoleFrame = "frame";                // a form: a window with its caption
inline constexpr const char* kRoleNotification = "notification";  // the status bar's announcements

// Once, when the application starts.
void InstallAccessibleRoles();

}  // namespace vcl
