// The invitation's picture: the QR symbol and its SVG markup, against qrcodegen's symbol alone, and the
// link's check and digest.
#include <benchmark/benchmark.h>

#include <qrcodegen.hpp>
#include <string>

#include "build_settings.h"
#include "support/invite_picture.h"

namespace hx {
namespace {

const std::string kJoinUrl =
    std::string(settings::kServiceOrigin) + "/connect/qr#v=1&t=M-2qmVpQynQrtFb44OFZY9Bn1_jVsOeEpVdLxAWKD00";

void qrSvg(benchmark::State& state) {
  if (!qrSvgFor(kJoinUrl)) {
    state.SkipWithError("the link fits no QR symbol");
    return;
  }
  for (auto _ : state) {
    Result<std::string> svg = qrSvgFor(kJoinUrl);
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(qrSvg)->Name("BM_InvitePicture/halvex")->Unit(benchmark::kMicrosecond);

// The symbol at the same level without markup: what is left once the picture costs nothing to draw.
void qrSymbolOnly(benchmark::State& state) {
  using qrcodegen::QrCode;
  for (auto _ : state) {
    QrCode symbol =
        QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments(kJoinUrl.c_str()), QrCode::Ecc::QUARTILE,
                               QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1, false);
    benchmark::DoNotOptimize(symbol);
  }
}
BENCHMARK(qrSymbolOnly)->Name("BM_InvitePicture/qrcodegen_floor")->Unit(benchmark::kMicrosecond);

void joinUrlCheck(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(validJoinUrl(kJoinUrl));
}
BENCHMARK(joinUrlCheck)->Name("BM_JoinUrl/check");

void joinUrlDigest(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(digestOf(kJoinUrl));
}
BENCHMARK(joinUrlDigest)->Name("BM_JoinUrl/digest");

}  // namespace
}  // namespace hx
