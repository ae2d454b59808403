/* A C program using the installed shared library. */
#include <stdio.h>
#include <string.h>

#include <textcrypt.h>

/* The exports take no size argument: the length of the string already in buffer tells them the
   room. size must be at least 1, or size - 1 wraps. */
static char* room(char* buffer, size_t size)
{
    memset(buffer, ' ', size - 1);
    buffer[size - 1] = '\0';
    return buffer;
}

int main(void)
{
    char form[64];
    char text[64];
    text_to_crypto("pass", "hello", room(form, sizeof form));
    crypto_to_text("pass", form, room(text, sizeof text));
    /* Eight symbols: "hello" and its NUL are six bytes, two full groups, so no padding. */
    if (strcmp(form, "Ri5FiPq+") != 0 || strcmp(text, "hello") != 0) {
        fprintf(stderr, "got \"%s\" and \"%s\"\n", form, text);
        return 1;
    }
    puts("C consumer: ok");
    return 0;
}
