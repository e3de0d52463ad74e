#pragma once
// Developer stops throw std::logic_error: checks that `body` throws one whose message
// holds `text`.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

template <class F>
void expect_stop(F&& body, std::string_view text) {
  try {
    body();
    ADD_FAILURE() << "no stop; expected \"" << text << "\"";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string_view(e.what()).find(text), std::string_view::npos) << e.what();
  }
}
