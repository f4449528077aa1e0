#pragma once

#include <string>
#include <vector>

#include "report/IncidentText.h"
#include "machine/MachineCheck.h"

namespace quillon::report {

// quillon-scan --check-machine's text: the places looked at, one block per incident (as a
// folder's are told, below medium only with `style.all`), the places not read whole, and a
// closing line. Formats the result; reads no file; defangs and shows controls as the scan's
// text does.
std::vector<std::string> describeMachineCheck(const machine::MachineCheck& check, TextStyle style);

}  // namespace quillon::report
