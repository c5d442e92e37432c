#pragma once

#include <QString>

namespace kelvra {

// Opens a folder with the desktop's file manager, made first when it is missing.
void openFolder(const QString& folder);
// Shows the file selected in the desktop's file manager; where none offers that, opens its folder.
void revealFile(const QString& path);

} // namespace kelvra
