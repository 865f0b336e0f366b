// The doctor's findings about the remote server, with the real HTTP client and servers that the
// test runs.
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "platform/transcode_settings.h"
#include "platform/unique_fd.h"
#include "tools/qx_vod_ctl/doctor/remote_server.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::SizeIs;

namespace {

constexpr const char* password = "a.*[z]\"\\+ $(x)%s";

// An FTP server's answer to an unwanted client.
constexpr const char* ftp_refusal = "421 go away\r\n";

// Listens on a separate port. Serves one connection for each of `answers`, in turn: an HTTP server
// reads a request first, an FTP server talks first.
class scripted_server {
public:
  explicit scripted_server(std::vector<std::string> answers) : answers_(std::move(answers)) {
    listener_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto* const generic = reinterpret_cast<sockaddr*>(&address);
    EXPECT_EQ(bind(listener_.get(), generic, sizeof address), 0);
    EXPECT_EQ(listen(listener_.get(), 8), 0);
    socklen_t size = sizeof address;
    getsockname(listener_.get(), generic, &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~scripted_server() {
    shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // All that came, once everything has been served.
  const std::string& received() {
    if (thread_.joinable()) { thread_.join(); }
    thread_ = std::thread([] {});
    return received_;
  }

private:
  void serve() {
    for (const auto& answer : answers_) {
      const unique_fd connection(accept(listener_.get(), nullptr, nullptr));
      if (!connection.valid()) { return; }
      char request[4096];
      const bool listens_first = answer.rfind("HTTP/", 0) == 0;
      const ssize_t got = listens_first ? read(connection.get(), request, sizeof request) : 0;
      if (got > 0) { received_.append(request, static_cast<std::size_t>(got)); }
      if (write(connection.get(), answer.data(), answer.size()) < 0) { return; }
    }
  }

  std::vector<std::string> answers_;
  std::string received_;
  unique_fd listener_;
  int port_ = 0;
  std::thread thread_;
};

class transcode_settings settings_for(const std::string& address) {
  class transcode_settings settings;
  settings.clear();
  settings.address = address;
  settings.user = "vod";
  settings.password = password;
  return settings;
}

finding gateway_answer(const std::string& head, const std::string& body) {
  scripted_server server({"HTTP/1.1 " + head + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body,
                          ftp_refusal});
  return check_remote_server(settings_for(server.address()))[0];
}

program_result client_result(int status, const std::string& output = "") {
  program_result result;
  result.end = program_end::exited;
  result.exit_status = status;
  result.output = output;
  return result;
}

}  // namespace

TEST(ctl_doctor_gateway, refusal_of_an_unknown_item_is_the_right_answer) {
  const auto found = gateway_answer("404 Not Found", "X-comm-error:NOT FOUND\n\nNOT FOUND");
  EXPECT_EQ(found.result, finding_result::ok) << found.text;
}

TEST(ctl_doctor_gateway, missing_page_means_no_gateway) {
  const auto found = gateway_answer("404 Not Found", "<html></html>");
  EXPECT_EQ(found.result, finding_result::problem);
  EXPECT_THAT(found.text, HasSubstr("no gateway"));
}

TEST(ctl_doctor_gateway, refused_password_is_reported_without_it) {
  const auto found = gateway_answer("401 Unauthorized", "");
  EXPECT_THAT(found.text, HasSubstr("wrong name or password"));
  EXPECT_THAT(found.text + found.advice, Not(HasSubstr(password)));
}

TEST(ctl_doctor_gateway, remote_service_that_is_down_is_reported) {
  EXPECT_THAT(gateway_answer("503 Service Unavailable", "").text,
              HasSubstr("its service is not running"));
}

TEST(ctl_doctor_gateway, something_else_that_answers_is_reported) {
  EXPECT_THAT(gateway_answer("200 OK", "<html>portal</html>").text,
              HasSubstr("answers 200: that is not the gateway"));
}

TEST(ctl_doctor_gateway, name_and_password_arrive_whatever_their_characters) {
  scripted_server server({"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", ftp_refusal});
  check_remote_server(settings_for(server.address()));
  // "vod:" and the password of this test in base 64
  EXPECT_THAT(server.received(), HasSubstr("Authorization: Basic dm9kOmEuKlt6XSJcKyAkKHgpJXM="));
}

TEST(ctl_doctor_gateway, closed_port_is_reported) {
  std::string address;
  { address = scripted_server({}).address(); }
  const auto findings = check_remote_server(settings_for(address));
  ASSERT_THAT(findings, SizeIs(2));
  EXPECT_THAT(findings[0].text,
              HasSubstr("the web server on " + address + " accepts no connections"));
  EXPECT_THAT(findings[1].text,
              HasSubstr("the FTP server on " + address + " accepts no connections"));
}

TEST(ctl_doctor_gateway, one_that_never_answers_is_reported_in_time) {
  const unique_fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto* const generic = reinterpret_cast<sockaddr*>(&address);
  ASSERT_EQ(bind(listener.get(), generic, sizeof address), 0);
  ASSERT_EQ(listen(listener.get(), 8), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(getsockname(listener.get(), generic, &size), 0);
  const auto start = std::chrono::steady_clock::now();
  const auto findings =
      check_remote_server(settings_for("127.0.0.1:" + std::to_string(ntohs(address.sin_port))));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
  ASSERT_THAT(findings, SizeIs(2));
  EXPECT_THAT(findings[0].text, HasSubstr("accepts connections but does not answer"));
  EXPECT_THAT(findings[1].text, HasSubstr("accepts connections but does not answer"));
}

TEST(ctl_doctor_gateway, unknown_name_is_reported) {
  EXPECT_THAT(judge_gateway(client_result(6), "a").text, HasSubstr("is an unknown host name"));
}

TEST(ctl_doctor_gateway, silent_machine_is_distinguished_from_a_silent_server) {
  EXPECT_THAT(judge_gateway(client_result(28, "\nconnected after 0.000000\n"), "a").text,
              HasSubstr("did not answer within 3 s"));
  EXPECT_THAT(judge_gateway(client_result(28, "\nconnected after 0.000210\n"), "a").text,
              HasSubstr("does not answer"));
}

TEST(ctl_doctor_gateway, interim_answer_is_ignored) {
  EXPECT_THAT(
      judge_gateway(client_result(0, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 401 No\r\n\r\n"), "a")
          .text,
      HasSubstr("answers 401"));
}

TEST(ctl_doctor_ftp, login_is_judged) {
  EXPECT_EQ(judge_ftp_server(client_result(0), "a").result, finding_result::ok);
  EXPECT_EQ(judge_ftp_server(client_result(9), "a").result, finding_result::ok);
  EXPECT_THAT(judge_ftp_server(client_result(67), "a").text, HasSubstr("rejects"));
}

TEST(ctl_doctor_ftp, server_that_is_not_ftp_is_reported) {
  EXPECT_THAT(judge_ftp_server(client_result(8), "a").text,
              HasSubstr("gave an unexpected answer (exit status 8 of curl)"));
}
