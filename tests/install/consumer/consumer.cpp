// A C++ program using the installed static library's C++ interface.
#include <cstdio>
#include <string>

#include <textcrypt.hpp>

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
    std::puts("C++ consumer: ok");
    return 0;
}
