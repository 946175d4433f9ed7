#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmora
{

// The whole of velmora-render: reads the arguments (without the program
// name), renders, writes the WAV file through a temporary file beside it, and
// prints one summary line to out, or one line to err and a non-zero result.
// The progress bar goes to err when showProgress is set.
int runRenderTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool showProgress);

} // namespace velmora
