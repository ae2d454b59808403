// A C++ program using the installed static library's C++ interface, its age
// files (which bring libsodium) included.
#include <cstdio>
#include <optional>
#include <string>

#include <textcrypt.hpp>
#include <textcrypt_age.hpp>

int main()
{
    textcrypt::pass_phrase_key const key("pass");
    std::string const form = key.encrypt("hello");
    std::string const bytes = key.decrypt(form);
    if (form != "Ri5FiPq+" || !textcrypt::is_terminated_text(bytes) ||
        textcrypt::terminated_text(bytes) != "hello") {
        std::fprintf(stderr, "got \"%s\"\n", form.c_str());
        return 1;
    }
    // The recipient of c2sp.org/age's example identity.
    textcrypt::age_recipients const recipients = textcrypt::parse_age_recipients(
        "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj\n");
    std::optional<std::string> const sealed = textcrypt::age_reseal(key, form, recipients);
    if (!sealed || sealed->rfind("age-encryption.org/v1\n", 0) != 0) {
        std::fputs("no age file\n", stderr);
        return 1;
    }
    std::puts("C++ consumer: ok");
    return 0;
}
