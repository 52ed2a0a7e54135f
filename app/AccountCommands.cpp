/*
 * Signs the account in or out from a terminal and turns each outcome into a sentence and an exit
 * code. Both commands first claim the single instance and then load the configuration, since their
 * choices and the account come from it. Sign-in settles e-mail, folder and password before it
 * creates anything, puts the credentials into Config, where AccountSession::SignIn() finds them,
 * and stores the folder only after the service accepted them. When the service refuses, the
 * folders made on the way are removed again.
 */
#include "app/AccountCommands.h"

#include "app/AccountSession.h"
#include "app/Config.h"
#include "app/Credentials.h"
#include "app/LocalPaths.h"
#include "app/ProgramStart.h"
#include "app/ServiceRunner.h"
#include "app/SignInFailure.h"
#include "app/StorageFolderRule.h"
#include "files/FolderOperations.h"
#include "platform/Logging.h"
#include "platform/TerminalInput.h"

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace tesra {

namespace {

const char* const kRunningText =
    "Brumet is running: stop it first (systemctl --user stop brumet, or Quit in its tray menu).";

// What failed, in a sentence for a person (the log keeps the status).
int Failure(std::ostream& err, StatusCode status, const std::string& sentence) {
    LOG(error) << StatusCodeName(status) << ": " << sentence;
    err << sentence << std::endl;
    return 1;
}

// A folder given on the command line may be relative to where it was typed.
std::string AbsoluteFolder(const std::string& folder) {
    std::error_code error;
    // Works on the text alone, so the folder need not exist: "../data" typed in /home/u/docs
    // becomes /home/u/data. On an error the path stays as given.
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    return error ? folder : absolute.lexically_normal().string();
}

std::string ChosenFolder(const std::string& given) {
    if (!given.empty()) return AbsoluteFolder(given);
    const std::string stored = Config::GetDirectoryToSync();
    return stored.empty() ? GetDefaultStorageFolder() : stored;
}

bool ChosenEmail(const std::string& given, std::string& email) {
    email = !given.empty() ? given : Config::GetEmail();
    // Asks only at a terminal: piped input carries the password line, which a question here would
    // swallow.
    if (email.empty() && IsTerminalInput()) ReadInputLine("E-mail: ", false, email);
    return !email.empty();
}

// The outermost folder of `folder`'s path that does not exist yet (empty
// when the folder itself exists): where making it starts.
std::filesystem::path FirstMissingFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path missing;
    // Climbs until a folder exists or the root is reached. For /home/u/a/b with only /home/u
    // present, missing becomes .../a/b, then /home/u/a, which is returned.
    for (std::filesystem::path at = folder; at.has_relative_path(); at = at.parent_path()) {
        if (std::filesystem::exists(at, error)) break;
        missing = at;
    }
    return missing;
}

// The folders made for a sign-in that then failed go again (each only if
// still empty), from the innermost out.
void RemoveMadeFolders(const std::filesystem::path& folder,
                       const std::filesystem::path& firstMade) {
    // Empty means that the folder was there before, so nothing may be removed.
    if (firstMade.empty()) return;
    // rmdir refuses a folder with content, which ends the climb. The comparison comes after the
    // removal, so firstMade itself still goes but its parent, which existed before, is left even
    // if empty.
    for (std::filesystem::path at = folder; ::rmdir(at.c_str()) == 0 && at != firstMade;
         at = at.parent_path()) {
    }
}

} // namespace

int SignInFromCommandLine(const SignInChoices& choices, std::ostream& out, std::ostream& err) {
    if (!ClaimSingleInstance())
        return Failure(err, StatusCode::OperationAlreadyInProgress, kRunningText);
    LoadConfiguration();
    std::string email;
    if (!ChosenEmail(choices.email, email)) {
        return Failure(err, StatusCode::MissingRequestField,
                       "No e-mail address: give one with --email.");
    }
    const std::string folder = ChosenFolder(choices.folder);
    // Checked before the password is asked for and before any folder is made, so a refusal leaves
    // nothing behind.
    const std::string refusal = StorageFolderRefusal(folder, GetHomeFolder());
    if (!refusal.empty()) {
        return Failure(err, StatusCode::InvalidPath,
                       "\"" + folder + "\" cannot be the storage folder: " + refusal + ".");
    }
    std::string password;
    if (!ReadInputLine("Password for " + email + ": ", true, password) || password.empty()) {
        return Failure(err, StatusCode::MissingRequestField, "No password was given.");
    }
    // Must run before EnsurePrivateFolder(): afterwards nothing would be missing, and a failed
    // sign-in could not tell which folders to take away.
    const std::filesystem::path firstMade = FirstMissingFolder(folder);
    if (EnsurePrivateFolder(folder) != StatusCode::OK) {
        return Failure(err, StatusCode::InvalidPath,
                       "The folder \"" + folder + "\" cannot be created.");
    }
    InitializeLibraries();
    // SignIn() takes no arguments and reads the e-mail address and digest from Config, so they
    // have to be set before it.
    Config::SetEmail(email);
    Config::SetPasswordHash(PasswordDigest(password));
    Config::SetFileEncryptionKey(FileKeyFromPassword(password));
    // Both derived values exist by now and nothing below needs the plain text, so its characters
    // are overwritten.
    password.assign(password.size(), '\0');
    const StatusCode status = AccountSession::SignIn();
    if (status != StatusCode::OK) {
        RemoveMadeFolders(folder, firstMade);
        return Failure(err, status,
                       SignInFailureText(status, AccountSession::SignInTrouble(),
                                         AccountSession::SignInTroubleDetail()));
    }
    // Set only after the sign-in, so a refused one does not replace the stored folder with one
    // that was just removed.
    Config::SetDirectoryToSync(folder);
    bool saved = true;
    // The callback drops the text it gets: being called at all is what turns the outcome into a
    // failure.
    FillDefaults([&saved](const std::string&) { saved = false; });
    if (!saved) return Failure(err, StatusCode::FileSystemError, "Failed to save user data");
    out << "Signed in as " << email << ". Brumet will serve " << folder << "." << std::endl;
    return 0;
}

int SignOutFromCommandLine(std::ostream& out, std::ostream& err) {
    if (!ClaimSingleInstance())
        return Failure(err, StatusCode::OperationAlreadyInProgress, kRunningText);
    LoadConfiguration();
    // Having no account counts as success, so signing out twice returns 0 both times.
    if (!Config::HasAccount()) {
        out << "Not signed in." << std::endl;
        return 0;
    }
    InitializeLibraries();
    const SignOutOutcome outcome = UnlinkAndForgetAccount();
    // Tested before the unlinking: if both went wrong, the unsaved configuration is what gets
    // reported.
    if (!outcome.saved) {
        return Failure(err, StatusCode::FileSystemError, "Failed to save user data");
    }
    // The account is already forgotten locally at this point, yet the exit code is 1 because the
    // service still holds the link.
    if (outcome.unlinked != StatusCode::OK) {
        return Failure(err, outcome.unlinked,
                       "Signed out here, but the service could not be told: the storage stays "
                       "linked to the account there.");
    }
    out << "Signed out." << std::endl;
    return 0;
}

} // namespace tesra
