// The sandbox's route table: every admin endpoint and every server operation, with the named
// function that answers it. A reader follows a request from here to its handler; the handlers
// live beside the parts they use (admin.cpp, operations/*.cpp).
#include "sandbox/server_impl.h"

namespace sandbox {

namespace {

// Admin endpoints: method, path pattern (a regular expression of the library), handler.
struct AdminRoute {
  const char* method;
  const char* pattern;
  Server::Impl::AdminHandler handler;
};

using I = Server::Impl;
const AdminRoute kAdminRoutes[] = {
    {"GET", "/admin/health", &I::adminHealth},
    {"GET", "/admin/requests", &I::adminRequests},
    {"DELETE", "/admin/requests", &I::adminClearRequests},
    {"POST", "/admin/faults", &I::adminArmFault},
    {"GET", "/admin/faults", &I::adminFaults},
    {"DELETE", "/admin/faults", &I::adminClearFaults},
    {"GET", "/admin/sms", &I::adminSmsCodes},
    {"GET", "/admin/orders", &I::adminOrders},
    {"POST", R"(/admin/orders/([A-Za-z0-9_-]{1,64})/state)", &I::adminSetOrderState},
    {"POST", "/admin/tokens/expire", &I::adminExpireTokens},
    {"POST", "/admin/push", &I::adminPush},
    {"GET", "/admin/data", &I::adminData},
    {"POST", "/admin/reset", &I::adminReset},
};

// Server operations: the string-table entry of the request path ("init" for the init URL), who
// may call it, handler. The request path itself comes from the bundle (buildRoutes).
struct OperationRoute {
  const char* operation;
  Access access;
  Reply (Server::Impl::*handler)(Call&);
};

const OperationRoute kOperationRoutes[] = {
    {"init", Access::Open, &I::initDevice},
    {"pathGuestLogin", Access::Open, &I::guestLogin},
    {"pathRegister", Access::Open, &I::registerAccount},
    {"pathLogin", Access::Open, &I::passwordLogin},
    {"pathRefreshToken", Access::LoggedIn, &I::refreshToken},
    {"pathPhoneLogin", Access::Open, &I::phoneLogin},
    {"pathBindFacebook", Access::LoggedIn, &I::bindFacebook},
    {"pathBindVk", Access::LoggedIn, &I::bindVk},
    {"pathDeleteAccount", Access::LoggedIn, &I::deleteAccount},
    {"pathSendCode", Access::Open, &I::sendCode},
    {"pathResetPassword", Access::Open, &I::resetPassword},
    {"pathChangePassword", Access::LoggedIn, &I::changePassword},
    {"pathBindPhone", Access::LoggedIn, &I::bindPhone},
    {"pathReportRole", Access::LoggedIn, &I::reportRole},
    {"pathAttribution", Access::Open, &I::storeAttribution},
    {"pathServerEvent", Access::Open, &I::storeServerEvent},
    {"pathPushConfig", Access::LoggedIn, &I::pushSettings},
    {"pathServerText", Access::Open, &I::serverTexts},
    // pathCreateOrder, pathCreateOrderWeb, pathOrderState, pathOrderStateWeb and
    // pathVerifyReceipt: addOrderOperations (operations/orders.cpp).
};

}  // namespace

void Server::Impl::add(const std::string& name, Access access, std::function<Reply(Call&)> run) {
  operations[name] = Operation{access, std::move(run)};
}

void Server::Impl::registerOperations() {
  operations.clear();
  for (const auto& route : kOperationRoutes) {
    add(route.operation, route.access,
        [this, handler = route.handler](Call& c) { return (this->*handler)(c); });
  }
  addOrderOperations();
}

void Server::Impl::registerAdmin() {
  guardAdmin();
  httplib::Server& s = *admin;
  auto tooLarge = [](httplib::Response& res) {
    res.status = 413;
    res.set_content(
        Value(Dict{{"error", "body over " + std::to_string(kAdminBodyBytes) + " bytes"}}).toJson(true),
        "application/json");
  };
  for (const auto& route : kAdminRoutes) {
    Handler handler = [this, h = route.handler](const httplib::Request& req, httplib::Response& res) {
      (this->*h)(req, res);
    };
    // GET serves HEAD too; bodies are read here, under the admin API's cap.
    if (std::string_view(route.method) == "GET")
      s.Get(route.pattern, std::move(handler));
    else
      routeWithBody(s, route.method, route.pattern, kAdminBodyBytes, std::move(handler), tooLarge);
  }
}

}  // namespace sandbox
