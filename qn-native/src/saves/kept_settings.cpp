/*
 * Saves the session's settings to their file without overwriting edits made elsewhere. save asks
 * KeptFiles how the path stands. A file changed on disk is read again, and the session's changes
 * are merged on top of it. A file that has vanished counts as free, and one that cannot be read is
 * marked refused. on_disk keeps the last version known to be on disk as the merge base, and
 * unreadable keeps the reason from the last failed read, so the refusal text stays the same across
 * saves.
 */
#include "qn_native/saves/kept_settings.hpp"

#include "qn_native/base/shown.hpp"

namespace qn_native::app {

qn_util::Result<KeptSettings::Saved, qn_util::Error> KeptSettings::save(config::NativeConfig& settings,
                                                                         KeptFiles& kept, std::ostream& out) {
  Standing standing = kept.standing(path);
  if (standing == Standing::Changed) {
    // The stat is taken before the read, so a write landing between them leaves a recorded state
    // that no longer matches, and the next save reads the file again.
    const FileState before = FileState::at(path);
    config::LoadedConfig again = config::read_config_file(path);
    if (again.outcome == config::LoadedConfig::Outcome::Read) {
      // The file as read now is the base; what differs between on_disk and settings is applied on
      // top. A failed merge ends the save with nothing recorded.
      auto merged = again.config.with_changes(on_disk, settings);
      if (!merged) return qn_util::err(std::move(merged.error()));
      settings = std::move(*merged);
      on_disk = std::move(again.config);
      kept.took(path, before);
      unreadable.reset();
      kept.tell(path,
                "settings: " + shown(path) +
                    " changed on disk while this session ran; this session read it again and puts its own changes "
                    "on top of it.",
                out);
      // The merged file is now the session's own, so the block below writes over it in this same
      // call.
      standing = Standing::Ours;
    } else if (again.outcome == config::LoadedConfig::Outcome::Missing) {
      standing = Standing::Free;
    } else {
      kept.refused(path, before);
      unreadable = again.reason;
      standing = Standing::Refused;
    }
  }

  // Free covers both a path never written and a file that vanished while the session ran.
  if (standing == Standing::Free || standing == Standing::Ours) {
    auto written = settings.save_to(path);
    if (!written) return qn_util::err(std::move(written.error()));
    kept.wrote(path);
    on_disk = settings;
    unreadable.reset();
    return Saved::Written;
  }

  // The same refusal is told in the same words at every save, so it is told once.
  const std::string why =
      "settings: " + shown(path) +
      (unreadable ? " changed on disk and cannot be read (" + *unreadable + "), so it is left as it is"
                  : " was refused when it was loaded and is left as it is");

  const std::string mend = "Mend the file and this session reads it again when it next saves its settings.";
  // When settings equal on_disk, nothing of the session's would be lost, so no beside file is
  // written and only the notice is told.
  if (settings == on_disk) {
    kept.tell(path, why + " (this session has changed nothing in it). " + mend, out);
    return Saved::KeptBeside;
  }
  const auto side = kept.beside(path);
  if (!side)
    return qn_util::err(qn_util::Error{why + ", and every name beside it for this session's settings is taken"});
  auto written = settings.save_to(*side);
  if (!written) return qn_util::err(std::move(written.error()));
  // Recording the side file lets a later save reuse the same name while it still stands as Ours.
  kept.wrote_beside(path, *side);
  kept.tell(path, why + "; this session's settings are kept in " + shown(*side) + " instead. " + mend, out);
  return Saved::KeptBeside;
}

}  // namespace qn_native::app
