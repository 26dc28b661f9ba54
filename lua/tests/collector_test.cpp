// The engine's collector controls: the live estimate, the requested full collection
// and a stop that nothing but a restart undoes.

#include "lua_test_state.h"

#include <string>

namespace kvl::lua_test {
namespace {

// Userdata whose finaliser counts into the int behind the upvalue.
int count_finaliser(lua_State* L) {
  ++*static_cast<int*>(lua_touserdata(L, lua_upvalueindex(1)));
  return 0;
}

void push_counted_garbage(lua_State* L, int* counter) {
  lua_newuserdata(L, 8);
  lua_createtable(L, 0, 1);
  lua_pushlightuserdata(L, counter);
  lua_pushcclosure(L, count_finaliser, 1);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);  // unreachable from now on
}

int do_nothing(lua_State*) { return 0; }

TEST(Collector, EstimateOptionGivesLiveKilobytes) {
  TestState state;
  lua_State* L = state.get();
  ASSERT_EQ(state.run("big = {} for i = 1, 100000 do big[i] = i end"), "nil");
  lua_gc(L, LUA_GCCOLLECT, 0);
  const int with_table = lua_gc(L, LUA_GCESTIMATE, 0);
  EXPECT_EQ(LUA_GCESTIMATE, 8);
  EXPECT_NEAR(with_table, lua_gc(L, LUA_GCCOUNT, 0), 2);
  EXPECT_GT(with_table, 1000);  // 100,000 array slots of 16 bytes

  ASSERT_EQ(state.run("big = nil"), "nil");
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_LT(lua_gc(L, LUA_GCESTIMATE, 0), with_table - 1000);
}

enum class CheckPoint { TableCreation, CallEnd, LuaCallEnd };

class FullRequestTest : public ::testing::TestWithParam<CheckPoint> {};

// The request runs exactly one full collection, at the next check point.
TEST_P(FullRequestTest, ServedOnceAtNextCheckPoint) {
  // Declared before the state: closing the state finalises the last garbage.
  int finalised = 0;
  TestState state;
  lua_State* L = state.get();
  lua_gc(L, LUA_GCSTOP, 0);
  ASSERT_EQ(state.run("function lua_nothing() end"), "nil");
  lua_getglobal(L, "lua_nothing");
  lua_pushcfunction(L, do_nothing);
  push_counted_garbage(L, &finalised);

  EXPECT_EQ(lua_gc(L, LUA_GCREQUESTFULL, 0), -1);
  EXPECT_EQ(finalised, 0);
  switch (GetParam()) {
    case CheckPoint::TableCreation: lua_createtable(L, 0, 0); break;
    case CheckPoint::CallEnd: lua_call(L, 0, 0); break;
    case CheckPoint::LuaCallEnd: lua_pop(L, 1); lua_call(L, 0, 0); break;
  }
  EXPECT_EQ(finalised, 1);

  push_counted_garbage(L, &finalised);
  lua_createtable(L, 0, 0);
  ASSERT_EQ(state.run("local t = {} for i = 1, 100 do t = {} end"), "nil");
  EXPECT_EQ(finalised, 1);  // one request, one collection
}

INSTANTIATE_TEST_SUITE_P(CheckPoints, FullRequestTest,
                         ::testing::Values(CheckPoint::TableCreation, CheckPoint::CallEnd,
                                           CheckPoint::LuaCallEnd));

enum class AfterStop { Nothing, Step, SizedStep, RequestedFull, Collect, Restart };

class StoppedCollectorTest : public ::testing::TestWithParam<AfterStop> {};

// Garbage piles up while the collector is stopped: no automatic step reclaims it.
TEST_P(StoppedCollectorTest, MakesNoAutomaticSteps) {
  TestState state;
  lua_State* L = state.get();
  lua_gc(L, LUA_GCSTOP, 0);
  switch (GetParam()) {
    case AfterStop::Nothing: break;
    case AfterStop::Step: lua_gc(L, LUA_GCSTEP, 0); break;
    case AfterStop::SizedStep: lua_gc(L, LUA_GCSTEP, 1000); break;
    case AfterStop::RequestedFull:
      lua_gc(L, LUA_GCREQUESTFULL, 0);
      lua_newtable(L);
      break;
    case AfterStop::Collect: lua_gc(L, LUA_GCCOLLECT, 0); break;
    case AfterStop::Restart: lua_gc(L, LUA_GCRESTART, 0); break;
  }
  const int before = lua_gc(L, LUA_GCCOUNT, 0);
  ASSERT_EQ(state.run("for i = 1, 50000 do local t = {} end"), "nil");
  const int growth = lua_gc(L, LUA_GCCOUNT, 0) - before;
  if (GetParam() == AfterStop::Restart) {
    EXPECT_LT(growth, 1000);
  } else {
    EXPECT_GT(growth, 2000);  // 50,000 tables stay allocated
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, StoppedCollectorTest,
                         ::testing::Values(AfterStop::Nothing, AfterStop::Step, AfterStop::SizedStep,
                                           AfterStop::RequestedFull, AfterStop::Collect,
                                           AfterStop::Restart));

// A step with a size does that much work on a stopped collector too: a large
// enough one finishes a whole cycle in one call.
TEST(Collector, SizedStepWorksWhileStopped) {
  TestState state;
  lua_State* L = state.get();
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_gc(L, LUA_GCSTOP, 0);
  const int before = lua_gc(L, LUA_GCCOUNT, 0);
  ASSERT_EQ(state.run("for i = 1, 20000 do local t = {i, i, i} end"), "nil");
  ASSERT_GT(lua_gc(L, LUA_GCCOUNT, 0) - before, 1000);  // a megabyte of garbage
  EXPECT_EQ(state.run("return collectgarbage('step', 100000)"), "true");  // the cycle ended
  EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0) - before, 100);
  // A small step does a small part of the work.
  ASSERT_EQ(state.run("for i = 1, 20000 do local t = {i, i, i} end"), "nil");
  EXPECT_EQ(state.run("return collectgarbage('step', 1)"), "false");
  EXPECT_GT(lua_gc(L, LUA_GCCOUNT, 0) - before, 1000);
}

}  // namespace
}  // namespace kvl::lua_test
