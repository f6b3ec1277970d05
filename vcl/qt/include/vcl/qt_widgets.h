// The Qt widgets behind the window library's components, for the tests of
// the Qt backend (what a person sees is checked on the widgets themselves).
#pragma once

#include <QWidget>

#include "vcl/vcl.h"

namespace vcl {

inline QWidget* QtWidget(const TControl* control) { return static_cast<QWidget*>(control->Native()); }
inline QWidget* QtWindow(const TForm* form) { return static_cast<QWidget*>(form->NativeWindow()); }

}  // namespace vcl
