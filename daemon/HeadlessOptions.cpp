/*
 * Turns the command line into a HeadlessOptions, and that into the text of a control command.
 * Parsing follows a fixed path: boost splits argv, values that may hold a password are blanked in
 * argv, the values are stored with their types, then the action is picked and the combinations are
 * checked. Parser errors and refused combinations both travel as po::error, so one handler prints
 * the reason and the option list. Parsing, error output and help share one option table.
 */
#include "daemon/HeadlessOptions.h"

#include "app/StatusCommand.h"

#include <boost/program_options.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace po = boost::program_options;

namespace tesra {

namespace {

// Every option is spelled out whole: an abbreviation ("--prox") is refused.
constexpr int kExactOptions =
    po::command_line_style::default_style & ~po::command_line_style::allow_guessing;

// The names given here are looked up as plain text further down. A renamed option must be renamed
// there too, above all in kSecretOptions: a mismatch would leave its value readable in argv.
po::options_description Options() {
    // Lines wrap at 80 columns, with at least 40 of them kept for the descriptions.
    po::options_description options("Brumet headless options", 80, 40);
    options.add_options()("help", "Help")(
        "sign-in", "Sign in and choose the storage folder, then exit (the password is asked "
                   "for on the terminal, or read as one line of standard input)")(
        "email", po::value<std::string>()->value_name("ADDRESS"),
        "With --sign-in: the account's e-mail address")(
        "folder", po::value<std::string>()->value_name("PATH"),
        "With --sign-in: the storage folder")(
        "sign-out", "Unlink the storage from the account and forget the account, then exit")(
        "status", kStatusOptionText)("json", kJsonOptionText)("version", "Print the version")(
        "shares", "List the running Brumet's shares: path, access, when made and through which "
                  "share, last use, requests today, running transfers")(
        "revoke-share", po::value<std::string>()->value_name("ID"),
        "Revoke the share and every share made through it; its transfers end at once")(
        "revoke-all-shares", "Revoke every share")(
        "activity", "Show the running Brumet's transfers and its recent requests")(
        "pause", "Close the running Brumet's links until --resume (kept across restarts)")(
        "resume", "Serve again after --pause")(
        "proxy", po::value<std::string>()->value_name("URL"),
        "Reach the service through this proxy from now on: http://[USER:PASSWORD@]HOST:PORT "
        "or socks5h://[USER:PASSWORD@]HOST:PORT; \"direct\" for none, \"\" for the "
        "environment's (https_proxy, all_proxy, no_proxy)")(
        "upload-limit", po::value<uint32_t>()->value_name("KIB/S"),
        "Send file bodies at most this fast from now on, shared by all links; 0 for no limit")(
        "download-limit", po::value<uint32_t>()->value_name("KIB/S"),
        "Receive file bodies at most this fast from now on; 0 for no limit");
    return options;
}

// The one action asked for; false when there are several.
bool ChosenAction(const po::variables_map& values, HeadlessOptions::Action& action) {
    using Action = HeadlessOptions::Action;
    // Serve has no row: when none of these is given, `action` keeps its earlier value, which is
    // Serve in a fresh HeadlessOptions. Options that qualify an action, such as --json or --email,
    // are left out so that they do not count as a second one.
    const std::pair<const char*, Action> actions[] = {
        {"help", Action::Help},
        {"sign-in", Action::SignIn},
        {"sign-out", Action::SignOut},
        {"status", Action::Status},
        {"version", Action::Version},
        {"shares", Action::Shares},
        {"activity", Action::Activity},
        {"revoke-share", Action::RevokeShare},
        {"revoke-all-shares", Action::RevokeAllShares},
        {"pause", Action::Pause},
        {"resume", Action::Resume}};
    int chosen = 0;
    for (const auto& [name, value] : actions) {
        if (values.count(name)) {
            action = value;
            ++chosen;
        }
    }
    // With --pause --resume, `chosen` is 2 and `action` holds Resume, the later row: after false
    // the action means nothing.
    return chosen <= 1;
}

// The test is whether an option was given, not what its value is: --upload-limit 0 stores 0, while
// a limit not given leaves its field untouched.
void ReadNetworkChoices(const po::variables_map& values, NetworkChoices& network) {
    if (values.count("proxy")) network.proxy = values["proxy"].as<std::string>();
    if (values.count("upload-limit"))
        network.uploadLimitKiBs = values["upload-limit"].as<uint32_t>();
    if (values.count("download-limit")) {
        network.downloadLimitKiBs = values["download-limit"].as<uint32_t>();
    }
}

// Options whose values may carry a password.
const char* const kSecretOptions[] = {"proxy"};

// Any user of the machine can read a process's arguments: the values of
// the options that may carry a password are blanked in them, found by the
// option the parser read (whatever its spelling), not by a text.
void BlankSecretValues(const po::parsed_options& parsed, int argc, char** argv) {
    // argv is walked once, forwards, in step with the parser's tokens, so equal texts are not
    // confused: with "--folder a --proxy a" `next` has reached 4 when the second "a" is looked
    // for, and argv[4] is blanked, not argv[2].
    int next = 1;
    for (const po::option& option : parsed.options) {
        const bool secret =
            std::any_of(std::begin(kSecretOptions), std::end(kSecretOptions),
                        [&](const char* name) { return option.string_key == name; });
        const std::vector<std::string>& tokens = option.original_tokens;
        for (size_t i = 0; i < tokens.size(); ++i) {
            while (next < argc && tokens[i] != argv[next])
                ++next;
            if (next == argc) return;
            char* token = argv[next++];
            // Skipped only after `next` has moved on, so that this token cannot be matched again
            // for a later option.
            if (!secret) continue;
            // The value is the token after the option's name, or what follows
            // "=" in the option's own token.
            char* value = i > 0 ? token : std::strchr(token, '=');
            if (value == token) {
                std::memset(value, 'x', std::strlen(value));
            } else if (value != nullptr) {
                std::memset(value + 1, 'x', std::strlen(value + 1));
            }
        }
    }
}

} // namespace

// On false `options` may already be partly filled, the action included, so the caller must not act
// on it.
bool ParseHeadlessOptions(int argc, char** argv, HeadlessOptions& options, std::ostream& err) {
    const po::options_description description = Options();
    try {
        po::variables_map values;
        const po::parsed_options parsed =
            po::command_line_parser(argc, argv).options(description).style(kExactOptions).run();
        // Blanking comes after the parse because `parsed` holds its own copies of the texts, which
        // the store reads. It comes before the store so that a bad value or a refused combination
        // finds argv already blanked.
        BlankSecretValues(parsed, argc, argv);
        po::store(parsed, values);
        po::notify(values);
        if (!ChosenAction(values, options.action)) {
            throw po::error("choose one of --help, --sign-in, --sign-out, --status, --version, "
                            "--shares, --revoke-share, --revoke-all-shares, --activity, --pause, "
                            "--resume");
        }
        const bool signIn = options.action == HeadlessOptions::Action::SignIn;
        if (!signIn && (values.count("email") || values.count("folder"))) {
            throw po::error("--email and --folder go with --sign-in");
        }
        const bool printsJson = options.action == HeadlessOptions::Action::Status ||
                                options.action == HeadlessOptions::Action::Shares ||
                                options.action == HeadlessOptions::Action::Activity;
        if (values.count("json") && !printsJson) {
            throw po::error("--json goes with --status, --shares or --activity");
        }
        if (values.count("revoke-share")) {
            options.shareId = values["revoke-share"].as<std::string>();
        }
        ReadNetworkChoices(values, options.network);
        // HeadlessProgram::Run relies on this check: it stores the network choices before it looks
        // at sign-out, which can have none.
        if (options.network.Any() && options.action != HeadlessOptions::Action::Serve && !signIn) {
            throw po::error("--proxy, --upload-limit and --download-limit go with serving or "
                            "--sign-in");
        }
        if (values.count("email")) options.signIn.email = values["email"].as<std::string>();
        if (values.count("folder")) options.signIn.folder = values["folder"].as<std::string>();
        options.json = values.count("json") > 0;
    } catch (const po::error& error) {
        err << error.what() << "\n" << description << "\n";
        return false;
    }
    return true;
}

// RevokeShare is the one command with an argument: share id 7 gives "revoke-share 7".
std::string ControlCommandOf(const HeadlessOptions& options) {
    using Action = HeadlessOptions::Action;
    switch (options.action) {
    case Action::Shares: return "shares";
    case Action::Activity: return "activity";
    case Action::RevokeShare: return "revoke-share " + options.shareId;
    case Action::RevokeAllShares: return "revoke-all-shares";
    case Action::Pause: return "pause";
    case Action::Resume: return "resume";
    default: return {};
    }
}

void PrintHeadlessHelp(std::ostream& out) {
    out << "Brumet without a desktop: serves the storage folder until stopped.\n"
        << Options() << "\n";
}

} // namespace tesra
