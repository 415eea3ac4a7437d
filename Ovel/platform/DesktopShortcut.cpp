/*
 * Keeps the shared shortcut state and emits stateChanged only when a new state differs from the
 * current one, so repeated answers stay silent.
 */
#include "platform/DesktopShortcut.h"

namespace ovel {

DesktopShortcut::~DesktopShortcut() = default;

void DesktopShortcut::setState(State state) {
  if (state == state_) return;
  state_ = state;
  emit stateChanged();
}

}  // namespace ovel
