#pragma once
// Files the system saves and reads whole: saved through a temporary file in the same folder
// and a rename, so a failure never leaves half a file; read only when regular and bounded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cvp
{

/// The largest file the system reads whole; a larger one is refused unread.
inline constexpr std::uintmax_t MaxReadFileSize = 64u << 20;

/// Saves `contents` to `path`, the one way the system saves a file. A file the user may not write
/// (as the system judges it for this user: mode, ACL, read-only mount), a folder, a FIFO or a
/// device is refused and stays as it was. Otherwise the save is atomic (temporary file, fsync,
/// rename): on failure the old file stays whole. Where the folder takes no new file but the user
/// may write the file, it is rewritten in place instead: room taken first, so a full disk leaves it
/// untouched, and the old contents read first (so the user must be able to read it, and it must be
/// at most MaxReadFileSize bytes), so that a write failing part-way puts them back before the
/// answer. A symbolic link is followed: its target is saved and the link stays. A replacement keeps
/// the old file's permissions, and its owner and group where the system allows. Temporary files of
/// that name left by a writer that died (named ".<name>.cvtmp-" and six letters or digits; for a
/// name too long for that in its folder, ".<its first bytes, whole characters>.cvtmp-<sixteen hex
/// digits of the name's 64-bit FNV-1a hash>-" and six letters or digits) are removed first; no
/// other file of the folder is touched. A file that would pass the process's limit on a file's
/// size (RLIMIT_FSIZE: bytes below it may be written) is refused before anything is written, so
/// that a host whose SIGXFSZ stays at its default action is not ended by a save; in place the old
/// contents must fit too, since a failure puts them back. False on failure, with errno telling
/// why (EACCES or EPERM not allowed, ENOENT no such folder, ENOSPC disk full, EISDIR a folder,
/// EFBIG the new contents, or in place the old ones, pass that limit: nothing written, ...);
/// ENOTRECOVERABLE when a rewrite in place failed and even putting the old contents back
/// failed: the file is damaged.
bool writeFileAtomically(const std::string &path, std::string_view contents);

/// Reads a whole regular file of at most MaxReadFileSize bytes, never blocking on the kind
/// of file. False when it cannot, `contents` unchanged, with errno telling why: ENOENT no
/// such file, EACCES not allowed or not a regular file (a FIFO, a device), EISDIR a folder,
/// EFBIG larger than MaxReadFileSize, ENOMEM no memory for it.
bool readFile(const std::string &path, std::string &contents);

/// The data root shared by the program and the spectrometer engine, with a trailing '/':
/// $CV_DATA_DIR when set and not empty, else $XDG_DATA_HOME/corvane/AppData/ (XDG_DATA_HOME
/// unset or not absolute: ~/.local/share). Only this function reads the environment for it;
/// the folder is not created here.
std::string dataRoot();

/// ModuleNo + "_" + SerialNo: the name of a device's data folder and of the root element of
/// its calibration files. Both strings come from the device, and a host can rewrite the user
/// serial number, so the name is taken only when it is a plain ASCII XML name (a letter or '_'
/// first, then letters, digits, '_', '-', '.'), which can neither leave the data folder nor
/// break the files; nullopt otherwise. The one rule for every library that builds such names.
std::optional<std::string> deviceFolderName(std::string_view moduleNo, std::string_view serialNo);

} // namespace cvp
