#pragma once

#include <string_view>

namespace quillon::analysis::script {

// Whether a path or argument names a place where secrets are kept: SSH keys, keychain files,
// browser, messenger and notes data, cloud tools' credentials. Pure; cheap for the arguments
// that are no path at all.
bool namesSecretPlace(std::string_view text);

}  // namespace quillon::analysis::script
