// textcrypt from C#: the two exports declared for P/Invoke, Encrypt and
// Decrypt over them, and a Main that checks them on ciphertexts the
// platform's own provider made. Exits with 1 if any result differs.
//
// Take the DLL that matches the process: x86 (windows-x86 or
// windows-x86-platform) or x64 (windows-x64). byte[] arguments keep the bytes
// exactly as given, with no code-page conversion either way. The exports use
// the Windows API calling convention (stdcall) on 32-bit Windows; elsewhere it
// is ignored.
//
// Windows: csc TextCrypt.cs. Mono: mcs TextCrypt.cs, with "textcrypt.dll"
// mapped to libtextcrypt.so in TextCrypt.exe.config (a dllmap entry).
using System;
using System.Runtime.InteropServices;
using System.Text;

static class TextCrypt
{
    [DllImport("textcrypt.dll", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
    static extern IntPtr text_to_crypto(byte[] pass_phrase, byte[] text, byte[] buffer);

    [DllImport("textcrypt.dll", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
    static extern IntPtr crypto_to_text(byte[] pass_phrase, byte[] crypto, byte[] buffer);

    static byte[] Terminated(byte[] bytes)
    {
        var terminated = new byte[bytes.Length + 1];
        bytes.CopyTo(terminated, 0);
        return terminated;
    }

    // size - 1 blanks and a NUL: room for results of up to size - 2 bytes.
    static byte[] Room(int size)
    {
        var buffer = new byte[size];
        for (int i = 0; i < size - 1; i++)
            buffer[i] = (byte)' ';
        return buffer;
    }

    static byte[] UpToNul(byte[] buffer)
    {
        var bytes = new byte[Array.IndexOf(buffer, (byte)0)];
        Array.Copy(buffer, bytes, bytes.Length);
        return bytes;
    }

    public static string Encrypt(byte[] passPhrase, byte[] text)
    {
        var buffer = Room(2 * text.Length + 16);
        text_to_crypto(Terminated(passPhrase), Terminated(text), buffer);
        return Encoding.ASCII.GetString(UpToNul(buffer)); // "" on failure
    }

    public static byte[] Decrypt(byte[] passPhrase, string crypto)
    {
        var buffer = Room(crypto.Length + 3);
        crypto_to_text(Terminated(passPhrase), Terminated(Encoding.ASCII.GetBytes(crypto)), buffer);
        return UpToNul(buffer);
    }

    static int Main()
    {
        // From tests/data/compat.tsv. The second pass phrase is "café" in
        // Windows-1252: its last byte is not ASCII, and no conversion may touch it.
        var vectors = new[] {
            new { PassPhrase = new byte[] { 0x70, 0x61, 0x73, 0x73 }, Text = "hello", Form = "Ri5FiPq+" },
            new { PassPhrase = new byte[] { 0x63, 0x61, 0x66, 0xe9 }, Text = "Q,t5K", Form = "VC67sl/d" },
        };
        int status = 0;
        foreach (var v in vectors) {
            string form = Encrypt(v.PassPhrase, Encoding.ASCII.GetBytes(v.Text));
            string text = Encoding.ASCII.GetString(Decrypt(v.PassPhrase, v.Form));
            Console.WriteLine("{0} -> {1} -> {2}", v.Text, form, text);
            if (form != v.Form || text != v.Text) {
                Console.Error.WriteLine("expected {0} -> {1}", v.Text, v.Form);
                status = 1;
            }
        }
        return status;
    }
}
