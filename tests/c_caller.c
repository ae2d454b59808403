/* A C caller, as in README: encrypt a text, decrypt it back. */
#include <stdio.h>
#include <string.h>

#include "textcrypt.h"

/* Announces room for results of up to size - 2 bytes: size - 1 blanks and a NUL. */
static char* room(char* buffer, size_t size)
{
    memset(buffer, ' ', size - 1);
    buffer[size - 1] = '\0';
    return buffer;
}

int main(void)
{
    char form[256];
    char text[256];

    text_to_crypto("correct horse", "4711-0815", room(form, sizeof form));
    if (form[0] == '\0') {
        fputs("encryption failed\n", stderr);
        return 1;
    }
    crypto_to_text("correct horse", form, room(text, sizeof text));
    if (strcmp(text, "4711-0815") != 0) {
        fprintf(stderr, "round trip gave \"%s\"\n", text);
        return 1;
    }

    /* A result that does not fit gives the empty string. */
    char small[8];
    text_to_crypto("correct horse", "4711-0815", room(small, sizeof small));
    if (small[0] != '\0') {
        fputs("a result that does not fit was written\n", stderr);
        return 1;
    }
    printf("%s\n", form);
    return 0;
}
