#include "vcl/qt/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace vcl {
namespace {

// A form is a plain top-level widget, which Qt reports as a bare filler; as
// a window (a frame) its caption is its name.
QAccessibleInterface* WithOwnRole(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  QVariant role = widget->property(kAccessibleRole);
  if (!role.isValid()) return nullptr;
  if (role.toString() == kRoleFrame) return new QAccessibleWidget(widget, QAccessible::Window);
  if (role.toString() == kRoleNotification) return new QAccessibleWidget(widget, QAccessible::Notification);
  return nullptr;
}

}  // namespace

void InstallAccessibleRoles() { QAccessible::installFactory(WithOwnRole); }

}  // namespace vcl
