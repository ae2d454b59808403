/* Encrypts a text and decrypts it back; exits with 1 if anything differs. */
#include <stdio.h>
#include <string.h>

#include "textcrypt.h"

/* size - 1 blanks and a NUL: room for results of up to size - 2 bytes. */
static char* room(char* buffer, size_t size)
{
    memset(buffer, ' ', size - 1);
    buffer[size - 1] = '\0';
    return buffer;
}

int main(void)
{
    char form[256], text[256], small[8];

    text_to_crypto("correct horse", "4711-0815", room(form, sizeof form));
    crypto_to_text("correct horse", form, room(text, sizeof text));
    printf("%s -> %s\n", form, text); /* text is "4711-0815" again */

    /* A result that does not fit gives the empty string, as every failure does. */
    text_to_crypto("correct horse", "4711-0815", room(small, sizeof small));

    return form[0] != '\0' && strcmp(text, "4711-0815") == 0 && small[0] == '\0' ? 0 : 1;
}
