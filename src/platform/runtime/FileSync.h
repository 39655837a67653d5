#pragma once

#include "platform/Export.h"

#include <QString>

#include <functional>

// Makes written files and folder entries survive a power loss. A file's data reaches the
// disk with File; a new name, a rename or a removal in a folder only with Folder on that
// folder. StartWriting lets the disk begin with a file's data at once, so that a later File
// on it has little left to wait for.
namespace FileSync {

enum class Target { File, Folder };

// Asks the system to start writing the data of the open file fd, without waiting.
ORVEX_EXPORT void StartWriting(int fd);
// Waits until the data of the file at path is on the disk. True also when the file is gone.
[[nodiscard]] ORVEX_EXPORT bool File(const QString& path);
// Waits until the entries of the folder at path are on the disk.
[[nodiscard]] ORVEX_EXPORT bool Folder(const QString& path);

// Called after every successful File and Folder, in order; empty: none. Lets a test see what
// was made durable and when.
using Observer = std::function<void(Target target, const QString& path)>;
ORVEX_EXPORT void SetObserver(Observer observer);

} // namespace FileSync
