// The service client where the built-in origin has another service behind it, or none at all: each test
// starts what it needs itself, so these run where tests start the development service (Linux).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "dev_service.h"
#include "run_program.h"
#include "service/handle_fleet.h"
#include "service/machine_requests.h"
#include "service/service_client.h"

namespace hx {
namespace {

using nlohmann::json;
using testing_support::DevService;

TEST(ServiceClientTrust, ACertificateFromAnotherIssuerIsRefused) {
  // A writable array, because mkdtemp replaces the XXXXXX in place.
  char pattern[] = "/tmp/hx-untrusted.XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const auto made = testing_support::runProgram(
      "/usr/bin/openssl",
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
       "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
       dir + "/server.key", "-out", dir + "/server.pem"},
      "");
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  {
    // The inner block ends the impostor before its certificate folder is removed.
    DevService impostor(testing_support::builtInOriginPort(), DevService::defaultSeedFile(), dir);
    const ServiceOutcome outcome = serviceRequest("GET", "/api/machines", "a-token");
    EXPECT_EQ(outcome.kind, ServiceOutcome::Kind::TransportFailure);
    // The refusal comes during the TLS handshake, so neither the request nor its bearer token
    // reached the impostor.
    EXPECT_TRUE(impostor.requests().empty());
  }
  std::filesystem::remove_all(dir);
}

TEST(ServiceClientOffline, NothingListeningIsATransportFailure) {
  // No service is started in this test, so the connection itself fails.
  const ServiceOutcome outcome = serviceRequest("GET", "/api/machines", "a-token");
  EXPECT_EQ(outcome.kind, ServiceOutcome::Kind::TransportFailure);
  EXPECT_FALSE(outcome.description.empty());
  const auto machines = listMachines("a-token");
  ASSERT_FALSE(machines);
  EXPECT_TRUE(machines.error().starts_with("couldn't reach the server: ")) << machines.error();
  AccountSessionHolder session;
  // Without a token handleFleet would stop at its sign-in message and never try to connect.
  session.state.token = "a-token";
  const auto fleet = handleFleet("stats", json::object(), session);
  ASSERT_FALSE(fleet);
  EXPECT_TRUE(fleet.error().starts_with("couldn't reach the server: ")) << fleet.error();
}

}  // namespace
}  // namespace hx
