/*
 * Reads the integration record only when readTrustedFile accepts it, and takes the user's own
 * status-line command from it, turning any exception into no command.
 */
#include "core/claude/ChainedCommand.h"

#include "core/claude/StatusLineIntegration.h"

namespace ovel {

ChainedCommand ChainedCommand::read(const std::filesystem::path& record, const TrustedUser& user) noexcept {
  ChainedCommand chained;
  try {
    std::string bytes;
    if (auto refused = readTrustedFile(record, bytes, StatusLineIntegration::kRecordSizeLimit, user)) {
      // A missing record leaves both fields empty; any other refusal is kept so the caller can say
      // why.
      if (refused->reason != Untrusted::Reason::missing) chained.refusal = std::move(refused);
      return chained;
    }
    if (auto decoded = StatusLineIntegration::Record::decoded(bytes))
      chained.command = StatusLineIntegration::commandToChain(*decoded);
  } catch (const std::exception&) { chained.command.reset(); }
  return chained;
}

}  // namespace ovel
