// The installer's checksum: SHA-256 over the download as the updater takes it, piece by piece, against
// libgcrypt (the updater's library) hashing the same bytes in one call; and OpenSSL's one call, which the
// updater used on Linux before, to say what the change of library costs.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/evp.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "update/gcrypt_ready.h"
#include "update/sha256_stream.h"

namespace hx {
namespace {

constexpr std::size_t kDownloadSize = 16 * 1024 * 1024;
// The download's receive buffer (CURLOPT_BUFFERSIZE in the service client): the largest piece it hands on.
constexpr std::size_t kPieceSize = 65536;

const std::string& download() {
  static const std::string bytes = [] {
    std::string data(kDownloadSize, '\0');
    std::mt19937_64 random(20260810);
    for (char& byte : data)
      byte = static_cast<char>(random());
    return data;
  }();
  return bytes;
}

// As the updater takes the download: an update per piece as it arrives, then the digest as hex.
std::string pieceByPieceChecksum(std::string_view bytes) {
  Sha256Stream digest;
  for (std::size_t at = 0; at < bytes.size(); at += kPieceSize)
    digest.add(bytes.substr(at, kPieceSize));
  return digest.finishHex();
}

void halvexDigest(benchmark::State& state) {
  const std::string& bytes = download();
  for (auto _ : state) {
    std::string checksum = pieceByPieceChecksum(bytes);
    benchmark::DoNotOptimize(checksum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(halvexDigest)->Name("BM_Digest/halvex")->Unit(benchmark::kMillisecond);

void oneCallDigest(benchmark::State& state) {
  const std::string& bytes = download();
  if (!gcryptReady()) {
    state.SkipWithError("libgcrypt is too old");
    return;
  }
  for (auto _ : state) {
    unsigned char digest[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(oneCallDigest)->Name("BM_Digest/gcrypt_floor")->Unit(benchmark::kMillisecond);

void openSslDigest(benchmark::State& state) {
  const std::string& bytes = download();
  for (auto _ : state) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(openSslDigest)->Name("BM_Digest/openssl_reference")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hx
