// The building blocks of one call, each alone: where the time of an export
// goes, and how the key schedule and keystream compare with OpenSSL's.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "builtin/md5.h"
#include "builtin/rc4.h"
#include "encoding/base64.h"
#include "openssl_pipeline.h"
#include "support/base64_text.h"

namespace {

const std::uint8_t key[16] = {0x01, 0x23, 0x45, 0x67, 0x89};

void BM_rc4_key_schedule(benchmark::State& state)
{
    textcrypt::rc4_state rc4;
    for (auto _ : state) {
        textcrypt::rc4_init(&rc4, key, sizeof key);
        benchmark::DoNotOptimize(rc4);
    }
}

void BM_rc4_keystream(benchmark::State& state)
{
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5a);
    textcrypt::rc4_state rc4;
    textcrypt::rc4_init(&rc4, key, sizeof key);
    for (auto _ : state) {
        textcrypt::rc4_apply(&rc4, data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_openssl_rc4_keystream(benchmark::State& state)
{
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5a);
    for (auto _ : state) {
        bench::openssl_rc4(key, data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_md5_short(benchmark::State& state)
{
    const char pass_phrase[] = "correct horse battery staple";
    std::uint8_t digest[textcrypt::md5_digest_size];
    for (auto _ : state) {
        textcrypt::md5_context md5;
        textcrypt::md5_init(&md5);
        textcrypt::md5_update(&md5, reinterpret_cast<const std::uint8_t*>(pass_phrase),
                              sizeof pass_phrase - 1);
        textcrypt::md5_final(&md5, digest);
        benchmark::DoNotOptimize(digest);
    }
}

void BM_base64_encode(benchmark::State& state)
{
    auto const count = static_cast<std::int32_t>(state.range(0));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count), 0xa5);
    std::vector<char> out(textcrypt::base64_encoded_length(count) + 1);
    for (auto _ : state) {
        textcrypt::base64_encode(count, bytes.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_base64_decode(benchmark::State& state)
{
    auto const count = static_cast<std::int32_t>(state.range(0));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count), 0xa5);
    std::vector<char> form(textcrypt::base64_encoded_length(count) + 1);
    textcrypt::base64_encode(count, bytes.data(), form.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(textcrypt::test::base64_decode_text(form.data(), bytes.data()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

constexpr int mebibyte = 1 << 20;
BENCHMARK(BM_rc4_key_schedule);
BENCHMARK(BM_rc4_keystream)->Arg(mebibyte);
BENCHMARK(BM_openssl_rc4_keystream)->Arg(mebibyte);
BENCHMARK(BM_md5_short);
BENCHMARK(BM_base64_encode)->Arg(mebibyte);
BENCHMARK(BM_base64_decode)->Arg(mebibyte);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::openssl_pipeline_init()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
