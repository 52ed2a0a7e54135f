#pragma once

#include <string>

namespace tesra {

// Keeps stored credentials readable only by the same user on the same
// machine: values are sealed with AES-256-GCM under a key derived (HKDF-
// SHA256) from a per-user secret file, the machine identity and the user id.
class CredentialProtection {
public:
    // The secret lives in `keyFile`, created (mode 0600, folder 0700) on
    // first use.
    explicit CredentialProtection(std::string keyFile);

    // "protected:v1:" followed by base64 of nonce, ciphertext and tag; the
    // empty text for an empty value or when sealing fails.
    std::string Protect(const std::string& plain) const;
    // False when the text is not a protected value or does not open here.
    bool Unprotect(const std::string& text, std::string& plain) const;

    static bool IsProtected(const std::string& text);

private:
    bool LoadKey(bool create, std::string& key) const;

    std::string keyFile_;
};

} // namespace tesra
