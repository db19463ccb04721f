// The work behind ProcessFile and PackFiles: test and extract the one entry
// of the open archive, and pack the first file of the host's list. What is
// refused before any work starts (a target that must not be replaced, a
// list with no usable file) raises Refusal; the rest answers its code.
#pragma once

#include <cstdint>
#include <string>

// Decodes the entry into a private temporary directory and checks it.
int32_t TestEntry();
// Decodes the entry beside the destination and renames it into place once
// it passed its checks; a failed extraction leaves the destination as it
// was.
int32_t ExtractEntry(const char* dest_path, const char* dest_name);
// PackFiles without the lock: the first listed file into archive_name.
int32_t PackListedFile(const char* archive_name, const char* src_path, const char* add_list);

// Where an extraction writes: the destination path (or, when it is null or
// empty, the directory of the destination name) plus the file-name part of
// the destination name. "" when that part is empty, "." or "..".
std::string ExtractTarget(const char* dest_path, const char* dest_name);
// The plug-in, the console, the settings program, the codec libraries, the
// settings file in g_plugin_dir and the settings file the plug-in reads (in
// the directory the host named) are never replaced by an extraction.
bool IsProtectedFile(const std::string& path);
