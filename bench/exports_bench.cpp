// Per-call cost and throughput of text_to_crypto, beside the OpenSSL pipeline
// doing the same job. Each pair is checked for equal results before timing.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "openssl_pipeline.h"
#include "textcrypt.h"

namespace {

using export_function = char*(const char*, const char*, char*);

const char pass_phrase[] = "correct horse battery staple";

std::string text_of(std::size_t length)
{
    std::string text(length, ' ');
    for (std::size_t k = 0; k < length; ++k) text[k] = static_cast<char>('!' + k * 7 % 90);
    return text;
}

// A caller's buffer with room for the form of a text of `length` characters.
std::string room_for(std::size_t length) { return std::string(2 * length + 1024, ' '); }

void encrypt(benchmark::State& state, export_function* function)
{
    auto const length = static_cast<std::size_t>(state.range(0));
    std::string const text = text_of(length);
    std::string buffer = room_for(length);
    for (auto _ : state) {
        buffer[0] = ' ';
        benchmark::DoNotOptimize(function(pass_phrase, text.c_str(), buffer.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

char* ours(const char* p, const char* t, char* b) { return text_to_crypto(p, t, b); }

void BM_text_to_crypto(benchmark::State& state) { encrypt(state, ours); }
void BM_openssl_pipeline(benchmark::State& state) { encrypt(state, bench::openssl_text_to_crypto); }
void BM_openssl_prefetched(benchmark::State& state)
{
    encrypt(state, bench::openssl_text_to_crypto_prefetched);
}

constexpr int mebibyte = 1 << 20;
BENCHMARK(BM_text_to_crypto)->Arg(16)->Arg(100)->Arg(1000)->Arg(mebibyte);
BENCHMARK(BM_openssl_pipeline)->Arg(16)->Arg(100)->Arg(1000)->Arg(mebibyte);
BENCHMARK(BM_openssl_prefetched)->Arg(16)->Arg(100)->Arg(1000)->Arg(mebibyte);

bool results_agree()
{
    for (std::size_t length : {0, 1, 16, 56, 100, 1000, 100000}) {
        std::string const text = text_of(length);
        std::string a = room_for(length);
        std::string b = room_for(length);
        std::string c = room_for(length);
        std::string const ours = text_to_crypto(pass_phrase, text.c_str(), a.data());
        if (ours != bench::openssl_text_to_crypto(pass_phrase, text.c_str(), b.data()) ||
            ours != bench::openssl_text_to_crypto_prefetched(pass_phrase, text.c_str(), c.data()))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench::openssl_pipeline_init()) {
        std::fprintf(stderr, "OpenSSL's legacy provider (RC4) is not available\n");
        return 1;
    }
    if (!results_agree()) {
        std::fprintf(stderr, "the OpenSSL pipeline and text_to_crypto disagree\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
