#include "recipients.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "io.h"

namespace textcrypt::cli {
namespace {

std::string contents_of(const std::string& file)
{
    int const fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw recipients_error("-R/--recipients-file " + file + ": " + std::strerror(errno));
    std::string contents;
    try {
        while (read_some(fd, contents, 1 << 16, file) != 0) {
        }
    } catch (const io_error& e) {
        ::close(fd);
        throw recipients_error(std::string("-R/--recipients-file: ") + e.what());
    }
    ::close(fd);
    return contents;
}

} // namespace

age_recipients read_recipients(const std::vector<std::string>& values,
                               const std::vector<std::string>& files)
{
    age_recipients recipients;
    for (const std::string& value : values) {
        try {
            recipients.push_back(parse_age_recipient(value));
        } catch (const age_recipient_error& e) {
            throw recipients_error(std::string("-r/--recipient: ") + e.what());
        }
    }
    for (const std::string& file : files) {
        try {
            age_recipients const more = parse_age_recipients(contents_of(file));
            recipients.insert(recipients.end(), more.begin(), more.end());
        } catch (const age_recipient_error& e) {
            throw recipients_error("-R/--recipients-file " + file + ": " + e.what());
        }
    }
    return recipients;
}

} // namespace textcrypt::cli
