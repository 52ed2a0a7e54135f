#include "app/CommandLine.h"

#include "api/RequestUnlinkStorage.h"
#include "app/Config.h"
#include "app/LocalPaths.h"

#include <boost/program_options.hpp>

namespace po = boost::program_options;

namespace tesra {

namespace {

po::options_description Options() {
    po::options_description options("Brumet options", 80, 40);
    options.add_options()("help", "Help")("unlink_storage", "Unlink the current storage");
    return options;
}

void UnlinkStorage(std::ostream& out) {
    out << "Unlinking storage..." << std::endl;
    Config::Load(GetConfigFilePath());
    Config::SignIn();
    RequestUnlinkStorage().Run();
}

} // namespace

bool HandleCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err, int& exitCode) {
    const po::options_description options = Options();
    try {
        po::variables_map values;
        po::store(po::parse_command_line(argc, argv, options), values);
        if (values.count("help")) {
            out << "Brumet help\n" << options << "\n";
        }
        if (values.count("unlink_storage")) {
            UnlinkStorage(out);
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
        exitCode = 0;
        return false;
    }
    return true;
}

} // namespace tesra
