#pragma once
// The HD renderer's only contact with the file system: loading a pack from its directory, and
// finding where a directory that may not exist yet really lies. A path in an error message
// comes through the secret mask (`qn_util::secret::masked`): it starts with a directory the
// user typed.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qn_render/pack.hpp"
#include "qn_render/template_pack.hpp"
#include "qn_util/result.hpp"

namespace qn_render::fs {

// pack.json itself, and any other file of a pack. Packs are other people's files: both caps
// stop a huge or endless file before it is read (the second lies above the largest image the
// decoder accepts, stored without compression).
inline constexpr uint64_t MANIFEST_BYTES_LIMIT = uint64_t{16} << 20;
inline constexpr uint64_t FILE_BYTES_LIMIT = uint64_t{160} << 20;

// Reads a file of the pack: a regular file inside the pack directory (symbolic links may point
// anywhere inside it), opened without blocking so that a FIFO cannot stall the load.
PackReader dir_reader(const std::filesystem::path& dir);

// A file larger than its cap is refused for its size; every other read fault is Unreadable
// (PackError::unreadable).
qn_util::Result<pack::HdPack, pack::PackError> load_pack_dir(const std::filesystem::path& dir);

// The absolute path with every existing component resolved as the file system sees it
// (symbolic links, ".." after them), and the missing rest applied as text.
qn_util::Result<std::filesystem::path, qn_util::Error> resolve_path(const std::filesystem::path& path);

// Writes each file under the directory, creating missing parents; returns the full paths in
// order. A file is written beside its target and renamed over it, so a link planted at a
// target's name is replaced rather than followed, and an interrupted run leaves whole files.
// A path that is empty, absolute or has a ".." component is refused; the first error ends the
// call, and files already written stay.
qn_util::Result<std::vector<std::filesystem::path>, qn_util::Error> write_files(
    const std::filesystem::path& dir, const std::vector<template_pack::File>& files);

// The nearest of the resolved directory and its ancestors that holds an entry named ".git" (of
// any kind: a work tree's is a directory, a linked work tree's a file); none when there is
// none or the directory cannot be resolved.
std::optional<std::filesystem::path> enclosing_git_worktree(const std::filesystem::path& dir);

}  // namespace qn_render::fs
