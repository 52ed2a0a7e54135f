#include "app/CommandLine.h"

#include "api/RequestUnlinkStorage.h"
#include "app/AccountSession.h"
#include "app/Config.h"
#include "app/LocalPaths.h"
#include "app/NetworkSettings.h"
#include "app/StatusCommand.h"
#include "link/StatusCode.h"

#include <boost/program_options.hpp>

#include <set>
#include <string>
#include <vector>

namespace po = boost::program_options;

namespace tesra {

namespace {

po::options_description Options() {
    po::options_description options("Brumet options", 80, 40);
    options.add_options()("help", "Help")("unlink_storage", "Unlink the current storage")(
        "status", kStatusOptionText)("json", kJsonOptionText);
    return options;
}

// Signs in with the stored account and unlinks its storage; the first
// step that fails gives the outcome.
StatusCode UnlinkStorage(std::ostream& out) {
    out << "Unlinking storage..." << std::endl;
    if (!Config::Load(GetConfigFilePath())) return StatusCode::NullConfig;
    ApplyNetworkSettings();
    const StatusCode signedIn = AccountSession::SignIn();
    if (signedIn != StatusCode::OK) return signedIn;
    return RequestUnlinkStorage().Run();
}

// The toolkit's own switches, which the application object takes off the
// command line later: those that take a value, then those that do not.
const std::set<std::string> kToolkitSwitchesWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "name",          "title",   "visual"};
const std::set<std::string> kToolkitSwitches = {"reverse", "widgetcount", "nograb", "dograb",
                                                "sync"};

// A toolkit switch's name ("-platform", "--platform" and "-platform=x" all
// name "platform"), or nothing for any other argument.
std::string ToolkitSwitchName(const std::string& argument) {
    if (argument.size() < 2 || argument[0] != '-') return {};
    std::string name = argument.substr(argument[1] == '-' ? 2 : 1);
    name = name.substr(0, name.find('='));
    if (kToolkitSwitchesWithValue.count(name) || kToolkitSwitches.count(name) ||
        name == "qmljsdebugger") {
        return name;
    }
    return {};
}

// The program's own arguments: the toolkit's switches (and their values)
// are left for the application object.
std::vector<char*> ProgramArguments(int argc, char** argv) {
    std::vector<char*> kept = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::string name = ToolkitSwitchName(argument);
        if (name.empty()) {
            kept.push_back(argv[i]);
        } else if (kToolkitSwitchesWithValue.count(name) &&
                   argument.find('=') == std::string::npos) {
            ++i; // its value
        }
    }
    return kept;
}

} // namespace

bool HandleCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err, int& exitCode) {
    const po::options_description options = Options();
    std::vector<char*> arguments = ProgramArguments(argc, argv);
    argc = static_cast<int>(arguments.size());
    argv = arguments.data();
    bool unlinkFailed = false;
    try {
        po::variables_map values;
        // Every option spelled out whole: no abbreviations.
        po::store(po::command_line_parser(argc, argv)
                      .options(options)
                      .style(po::command_line_style::default_style &
                             ~po::command_line_style::allow_guessing)
                      .run(),
                  values);
        if (values.count("status")) {
            // Alone, so that its output stays readable by scripts.
            exitCode = ShowProgramStatus(values.count("json") > 0, out);
            return false;
        }
        if (values.count("help")) {
            out << "Brumet help\n" << options << "\n";
        }
        if (values.count("unlink_storage")) {
            const StatusCode status = UnlinkStorage(out);
            if (status != StatusCode::OK) {
                err << "The storage was not unlinked: " << StatusCodeName(status) << std::endl;
                unlinkFailed = true;
            }
        }
        po::notify(values);
    } catch (const po::error& error) {
        err << error.what() << "\n" << options << "\n";
        exitCode = 1;
        return false;
    }
    if (argc != 1) {
        out << "Received program options. Brumet will not be started.";
        out.flush();
        exitCode = unlinkFailed ? 1 : 0;
        return false;
    }
    return true;
}

} // namespace tesra
