// The settings window's tabs, for whatever opens it on the one that holds
// what the user came for.
#pragma once

#include <functional>

namespace ovel {

enum class SettingsTab { general, claudeCode, about };

// Opens the settings window on a tab.
using OpenSettings = std::function<void(SettingsTab)>;

}  // namespace ovel
