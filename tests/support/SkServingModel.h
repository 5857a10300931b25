#pragma once
// The two ways a server under test may serve: a thread per connection, or pooled threads over the
// readiness loop. Suites that must hold for both are parameterised with them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SkScheduler.h"
#include "SkTCPServer.h"

enum class TSkServingModel { ThreadPerConnection, ReadinessLoop };

inline void SkUseServingModel(TSkCustomTCPServer& AServer, TSkServingModel AModel) {
  if (AModel == TSkServingModel::ReadinessLoop) AServer.SetScheduler(std::make_unique<TSkSchedulerOfThreadPool>(4));
}

inline auto SkServingModels() {
  return ::testing::Values(TSkServingModel::ThreadPerConnection, TSkServingModel::ReadinessLoop);
}

inline std::string SkServingModelName(const ::testing::TestParamInfo<TSkServingModel>& AInfo) {
  return AInfo.param == TSkServingModel::ReadinessLoop ? "Loop" : "ThreadPerConnection";
}
