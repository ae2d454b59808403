Attribute VB_Name = "TextCrypt"
' textcrypt from Visual Basic 6 and 32-bit VBA: the two exports of the 32-bit
' textcrypt.dll (windows-x86 or windows-x86-platform), and Encrypt and Decrypt
' over them.
'
' A ByVal String goes in as the program's ANSI code page bytes and comes back
' the same way; a String$(n, " ") announces n characters of room. Both
' functions return the buffer, a pointer. 64-bit VBA takes the x64 DLL and
' declares "Declare PtrSafe Function ... As LongPtr".
Option Explicit

Private Declare Function text_to_crypto Lib "textcrypt.dll" _
    (ByVal pass_phrase As String, ByVal text As String, ByVal buffer As String) As Long
Private Declare Function crypto_to_text Lib "textcrypt.dll" _
    (ByVal pass_phrase As String, ByVal crypto As String, ByVal buffer As String) As Long

Private Function UpToNul(ByVal s As String) As String
    UpToNul = Left$(s, InStr(s & vbNullChar, vbNullChar) - 1)
End Function

Public Function Encrypt(ByVal passPhrase As String, ByVal text As String) As String
    Dim buffer As String
    buffer = String$(2 * Len(text) + 16, " ")
    text_to_crypto passPhrase, text, buffer
    Encrypt = UpToNul(buffer)          ' "" on failure
End Function

Public Function Decrypt(ByVal passPhrase As String, ByVal crypto As String) As String
    Dim buffer As String
    buffer = String$(Len(crypto) + 2, " ")
    crypto_to_text passPhrase, crypto, buffer
    Decrypt = UpToNul(buffer)
End Function
