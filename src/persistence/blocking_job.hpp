#pragma once
// Running one job of the storage worker's disk work on the blocking pool and waiting
// for it. A job that throws, or that the pool drops before it runs, did not complete; the
// error then holds the text that says why.

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "support/concurrency/blocking_pool.hpp"
#include "support/result.hpp"

namespace tarnwick::persistence {

template <typename T>
using JobResult = support::Result<T, std::string>;

template <typename F, typename R = std::invoke_result_t<F>>
JobResult<R> run_blocking(support::BlockingPool& pool, F work) {
  auto answer = pool.submit([work = std::move(work)]() mutable -> JobResult<R> {
    try {
      return work();
    } catch (const std::exception& error) {
      return support::unexpected(std::string(error.what()));
    } catch (...) {
      return support::unexpected(std::string("unknown exception"));
    }
  });
  std::optional<JobResult<R>> result = answer.wait();
  if (!result) return support::unexpected(std::string("the job was dropped before it ran"));
  return std::move(*result);
}

}  // namespace tarnwick::persistence
