/*
 * Checks the built CLAP module end to end, from its entry and factory through extensions,
 * parameters and processing to refusals and saved state. Tests on the Instance fixture start from
 * an initialised but inactive plug-in, so they activate before they process. Events go in through
 * InputEvents, and their effect is read back as parameter values, audio or the records kept by
 * Host. A process call does not empty the input list, so a list used again delivers the same
 * events again. Reasons for refused blocks reach host.log only through on_main_thread or
 * deactivate.
 */
#include <clap/ext/thread-check.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "clap-test-host/allocations.h"
#include "clap-test-host/events.h"
#include "clap-test-host/module.h"
#include "clap-test-host/plugin.h"

namespace {

using clap_test_host::Host;
using clap_test_host::InputEvents;
using clap_test_host::Module;
using clap_test_host::OutputEvents;
using clap_test_host::Plugin;

constexpr const char* ID = "labs.tarsen.qel7t";
// Ids run from 0 to 394, so this number itself doubles as the first invalid id in the tests below.
constexpr std::uint32_t PARAM_COUNT = 395;

TEST(Entry, InitIsCountedAndGatesTheFactory) {
  // Loaded without init so that the test makes all the init calls itself; the Module then makes no
  // deinit of its own either.
  Module module(QEL7T_MODULE_PATH, /*init_entry=*/false);
  ASSERT_TRUE(module.loaded()) << module.error();
  const clap_plugin_entry& entry = module.entry();
  EXPECT_EQ(entry.get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr);  // before init
  EXPECT_EQ(entry.clap_version.major, 1u);
  EXPECT_EQ(entry.clap_version.minor, 2u);
  EXPECT_EQ(entry.clap_version.revision, 2u);

  ASSERT_TRUE(entry.init(QEL7T_MODULE_PATH));
  ASSERT_TRUE(entry.init(QEL7T_MODULE_PATH));
  // Two inits less one deinit leave a count of one, so the factory must still be there; the next
  // deinit takes it away.
  entry.deinit();
  EXPECT_NE(entry.get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr);
  entry.deinit();
  EXPECT_EQ(entry.get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr);
  entry.deinit();  // one too many does no harm
  // Shows that the surplus deinit did not push the count below zero: from -1 this init would only
  // get back to 0 and the factory would stay null.
  ASSERT_TRUE(entry.init(QEL7T_MODULE_PATH));
  EXPECT_NE(entry.get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr);
  entry.deinit();
}

TEST(Factory, OffersOnePluginMatchedByteForByte) {
  Module module(QEL7T_MODULE_PATH);
  const clap_plugin_factory* factory = module.factory();
  ASSERT_NE(factory, nullptr);
  ASSERT_EQ(factory->get_plugin_count(factory), 1u);
  // With one plug-in, index 1 is the first past the end.
  EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
  const clap_plugin_descriptor* d = factory->get_plugin_descriptor(factory, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->id, ID);
  EXPECT_STREQ(d->name, "qel-7t");
  EXPECT_STREQ(d->vendor, "Tarsen Labs");
  EXPECT_STREQ(d->version, "0.1.4");
  EXPECT_STREQ(d->url, "");
  EXPECT_STREQ(d->manual_url, "");
  EXPECT_STREQ(d->support_url, "");
  EXPECT_STREQ(d->description, "");
  EXPECT_EQ(d->clap_version.major, 1u);
  EXPECT_EQ(d->clap_version.minor, 2u);
  EXPECT_EQ(d->clap_version.revision, 2u);
  ASSERT_NE(d->features, nullptr);
  EXPECT_STREQ(d->features[0], "instrument");
  EXPECT_STREQ(d->features[1], "synthesizer");
  EXPECT_STREQ(d->features[2], "stereo");
  // The feature list ends with a null pointer, so this also proves there are no more than three.
  EXPECT_EQ(d->features[3], nullptr);

  Host host;
  // A trailing space, a capital, a missing last character and an empty id: matching that trims,
  // ignores case or compares prefixes would let one of them through.
  for (const char* other : {"labs.tarsen.qel7t ", "Labs.tarsen.qel7t", "labs.tarsen.qel7", ""}) {
    EXPECT_EQ(factory->create_plugin(factory, host.clap(), other), nullptr) << other;
  }
  EXPECT_EQ(factory->create_plugin(factory, host.clap(), nullptr), nullptr);
  EXPECT_EQ(factory->create_plugin(factory, nullptr, ID), nullptr);
  Plugin plugin(module, host, ID);
  ASSERT_TRUE(plugin.created());
  // Compares addresses: the instance must point at the factory's own descriptor, not at an equal
  // copy.
  EXPECT_EQ(plugin.clap()->desc, d);
}

// Gives each test its own module, host and initialised plug-in. The members' order matters: they
// are built from top to bottom and destroyed in reverse, so the plug-in goes while its host and
// module still exist.
class Instance : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, which is why the tests use the plug-in without
    // checking it again.
    ASSERT_TRUE(module.loaded()) << module.error();
    ASSERT_TRUE(plugin.created());
    ASSERT_TRUE(plugin.init());
  }

  Module module{QEL7T_MODULE_PATH};
  Host host;
  Plugin plugin{module, host, ID};
};

TEST_F(Instance, OffersItsExtensionsAndPorts) {
  for (const char* ext : {CLAP_EXT_GUI, CLAP_EXT_STATE, CLAP_EXT_PARAMS, CLAP_EXT_NOTE_PORTS,
                          CLAP_EXT_AUDIO_PORTS, CLAP_EXT_LATENCY, CLAP_EXT_TIMER_SUPPORT}) {
    EXPECT_NE(plugin.clap()->get_extension(plugin.clap(), ext), nullptr) << ext;
  }
  // One character longer than a supported id, so a prefix comparison would be caught. The next id
  // is a CLAP extension this plug-in does not have.
  EXPECT_EQ(plugin.clap()->get_extension(plugin.clap(), "clap.gui2"), nullptr);
  EXPECT_EQ(plugin.clap()->get_extension(plugin.clap(), "clap.voice-info"), nullptr);

  const auto* notes = plugin.extension<clap_plugin_note_ports>(CLAP_EXT_NOTE_PORTS);
  // The bool selects the direction, true for input: notes only come in, and further down audio
  // only goes out.
  EXPECT_EQ(notes->count(plugin.clap(), true), 1u);
  EXPECT_EQ(notes->count(plugin.clap(), false), 0u);
  clap_note_port_info note_info{};
  ASSERT_TRUE(notes->get(plugin.clap(), 0, true, &note_info));
  EXPECT_EQ(note_info.id, 0u);
  EXPECT_EQ(note_info.supported_dialects, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
  EXPECT_EQ(note_info.preferred_dialect, CLAP_NOTE_DIALECT_CLAP);
  EXPECT_STREQ(note_info.name, "notes");
  EXPECT_FALSE(notes->get(plugin.clap(), 1, true, &note_info));
  EXPECT_FALSE(notes->get(plugin.clap(), 0, false, &note_info));
  // Index and direction are valid here, so the null output pointer alone has to cause the refusal.
  EXPECT_FALSE(notes->get(plugin.clap(), 0, true, nullptr));

  const auto* audio = plugin.extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
  EXPECT_EQ(audio->count(plugin.clap(), true), 0u);
  EXPECT_EQ(audio->count(plugin.clap(), false), 1u);
  clap_audio_port_info audio_info{};
  ASSERT_TRUE(audio->get(plugin.clap(), 0, false, &audio_info));
  EXPECT_EQ(audio_info.id, 0u);
  EXPECT_STREQ(audio_info.name, "main");
  EXPECT_EQ(audio_info.flags, CLAP_AUDIO_PORT_IS_MAIN);
  EXPECT_EQ(audio_info.channel_count, 2u);
  EXPECT_STREQ(audio_info.port_type, CLAP_PORT_STEREO);
  // There is no audio input whose buffer the output could share.
  EXPECT_EQ(audio_info.in_place_pair, CLAP_INVALID_ID);
  EXPECT_FALSE(audio->get(plugin.clap(), 0, true, &audio_info));
  EXPECT_FALSE(audio->get(plugin.clap(), 1, false, &audio_info));

  const auto* latency = plugin.extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
  EXPECT_EQ(latency->get(plugin.clap()), 0u);

  const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
  // Embedded in an X11 window only.
  EXPECT_TRUE(gui->is_api_supported(plugin.clap(), CLAP_WINDOW_API_X11, false));
  // The last argument asks for a floating window; the same API is accepted when embedded and
  // refused when floating.
  EXPECT_FALSE(gui->is_api_supported(plugin.clap(), CLAP_WINDOW_API_X11, true));
  EXPECT_FALSE(gui->is_api_supported(plugin.clap(), CLAP_WINDOW_API_COCOA, false));
  EXPECT_TRUE(gui->create(plugin.clap(), CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(gui->create(plugin.clap(), CLAP_WINDOW_API_WIN32, false));
  // Both start with the opposite of the expected answer, so an output the plug-in leaves unset
  // fails the checks below.
  const char* api = nullptr;
  bool floating = true;
  ASSERT_TRUE(gui->get_preferred_api(plugin.clap(), &api, &floating));
  EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
  EXPECT_FALSE(floating);
}

TEST_F(Instance, DescribesAllParameters) {
  const clap_plugin_params* params = plugin.params();
  ASSERT_EQ(params->count(plugin.clap()), PARAM_COUNT);
  std::map<std::uint32_t, int> flags;
  for (std::uint32_t i = 0; i < PARAM_COUNT; ++i) {
    clap_param_info info{};
    ASSERT_TRUE(params->get_info(plugin.clap(), i, &info));
    // Id and index are the same number, which lets the other tests walk the parameters by id.
    EXPECT_EQ(info.id, i);
    EXPECT_EQ(info.cookie, nullptr);
    EXPECT_STREQ(info.module, "");
    EXPECT_LE(info.min_value, info.default_value);
    EXPECT_LE(info.default_value, info.max_value);
    // Tallies exact flag combinations, not single bits, so each parameter falls into one group.
    ++flags[info.flags];
    // A fresh instance reports its defaults.
    EXPECT_EQ(plugin.value(i), info.default_value) << info.name;
  }
  // The groups add up to 128 + 71 + 196 = 395, the whole list; the size check rules out a fourth
  // combination.
  EXPECT_EQ(flags[0x20], 128);
  EXPECT_EQ(flags[0x10021], 71);
  EXPECT_EQ(flags[0x10005], 196);
  EXPECT_EQ(flags.size(), 3u);

  clap_param_info info{};
  ASSERT_TRUE(params->get_info(plugin.clap(), 19, &info));
  EXPECT_STREQ(info.name, "L1 Cutoff");
  // The expected value is narrowed to float first: the plug-in's limit has float precision, and
  // the double 16.3516 would not compare equal to it.
  EXPECT_EQ(info.min_value, static_cast<double>(16.3516f));
  EXPECT_EQ(info.max_value, 16000.0);
  EXPECT_EQ(info.default_value, 1000.0);
  EXPECT_FALSE(params->get_info(plugin.clap(), PARAM_COUNT, &info));
  EXPECT_EQ(plugin.value(PARAM_COUNT), std::nullopt);
  EXPECT_EQ(plugin.value(CLAP_INVALID_ID), std::nullopt);
  // An unknown id is refused with a message as well as a false result.
  EXPECT_EQ(host.log.back(), "Invalid param_id");
}

TEST_F(Instance, ValueTexts) {
  EXPECT_EQ(plugin.value_text(0, 2), "Saw");
  // Text and value have to agree in both directions: position 2 reads "Saw", and "Saw" gives 2
  // again.
  EXPECT_EQ(plugin.text_value(0, "Saw"), 2.0);
  EXPECT_EQ(plugin.value_text(19, 1000), "1000.0 Hz");
  // Input need not have the one decimal that the plug-in's own text shows.
  EXPECT_EQ(plugin.text_value(19, "440 Hz"), 440.0);
  EXPECT_EQ(plugin.text_value(19, ""), std::nullopt);
  // A lone 0xff byte is not valid UTF-8, so it must be refused before it is read as a number.
  EXPECT_EQ(plugin.text_value(19, "\xff"), std::nullopt);
  EXPECT_EQ(plugin.text_value(PARAM_COUNT, "1"), std::nullopt);
  EXPECT_EQ(plugin.value_text(PARAM_COUNT, 1), std::nullopt);
  EXPECT_EQ(plugin.text_value(CLAP_INVALID_ID, "1"), std::nullopt);
  EXPECT_EQ(host.log.back(), "Invalid param_id");
  // Cut to the buffer, terminated, never inside a character ("°" is two bytes).
  EXPECT_EQ(plugin.value_text(165, 180, 6), "180 ");
  // The full text takes 4 bytes for "180 ", 2 for the sign and 1 for the terminator, 7 in all.
  // With 6 the sign would be split, so it is left out whole.
  EXPECT_EQ(plugin.value_text(165, 180, 7), "180 \u00b0");
  // Four bytes hold three characters and the terminator, which cuts "1000.0 Hz" to "100".
  EXPECT_EQ(plugin.value_text(19, 1000, 4), "100");
  EXPECT_EQ(plugin.value_text(19, 1000, 1), "");
  // One byte still holds the terminator and gives an empty text; with none even that does not fit,
  // so the call fails.
  EXPECT_EQ(plugin.value_text(19, 1000, 0), std::nullopt);
}

TEST_F(Instance, ActivationRules) {
  EXPECT_FALSE(plugin.start_processing());  // not active
  EXPECT_FALSE(plugin.activate(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(plugin.activate(0));
  EXPECT_FALSE(plugin.activate(-44100));
  // The smallest positive float is about 1.4e-45 and the largest about 3.4e38, so this rate and
  // the next are valid doubles that fail only after narrowing.
  EXPECT_FALSE(plugin.activate(1e-50));  // zero as a float
  EXPECT_FALSE(plugin.activate(1e39));   // beyond a float
  EXPECT_FALSE(plugin.activate(88.9));   // below the engine's lowest rate
  EXPECT_EQ(host.log.back(), "sample rate 88.9 is below the lowest supported, 89");
  // The limit is inclusive: 89 itself must work.
  ASSERT_TRUE(plugin.activate(89));
  plugin.deactivate();
  ASSERT_TRUE(plugin.activate(44100));
  // Goes to the C interface directly, because Plugin::activate would store the refusal in its
  // active_ flag while the first activation still stands.
  EXPECT_FALSE(plugin.clap()->activate(plugin.clap(), 48000, 1, 512));
  EXPECT_EQ(host.log.back(), "activated twice");
  EXPECT_TRUE(plugin.start_processing());
  InputEvents in;
  OutputEvents out;
  EXPECT_EQ(plugin.process(64, in, out).status, CLAP_PROCESS_CONTINUE);  // the first keeps working
  plugin.deactivate();
  // Activation works again at another rate once the first has been ended.
  ASSERT_TRUE(plugin.activate(48000));
}

TEST_F(Instance, ProcessPlaysWithoutAllocating) {
  ASSERT_TRUE(plugin.activate());
  ASSERT_TRUE(plugin.start_processing());
  InputEvents in;
  OutputEvents out;
  // Two overlapping notes and a parameter change at the same time as the first; the calls are
  // already in time order, and add would sort them if they were not.
  in.note_on(0, 60, 1.0);
  in.param_value(0, 19, 440);
  in.note_on(64, 64, 0.5);
  in.note_off(200, 60);
  // Warm up once, then every later block must be allocation-free.
  ASSERT_EQ(plugin.process(256, in, out).status, CLAP_PROCESS_CONTINUE);
  float peak = 0.0f;
  // The sizes are the warmed-up one, a single frame, an empty block and the 4096 that activate
  // declares as its maximum. The same events go in each time, so the short blocks also get times
  // beyond their end.
  for (std::uint32_t frames : {256u, 1u, 0u, 4096u}) {
    const auto block = plugin.process(frames, in, out);
    EXPECT_EQ(block.status, CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(block.allocations, 0u) << frames;
    for (const auto& channel : block.out) {
      for (float s : channel) {
        // Fatal on purpose: it stops at the first bad sample and does not report thousands.
        ASSERT_TRUE(std::isfinite(s));
        peak = std::max(peak, std::fabs(s));
      }
    }
  }
  EXPECT_GT(peak, 0.01f);  // the notes sound
  // No output buffers at all is a valid block, unlike the missing channel data refused in a later
  // test.
  EXPECT_EQ(plugin.process_without_ports(128, in, out), CLAP_PROCESS_CONTINUE);
}

TEST_F(Instance, FlushToZeroIsRestoredOnEveryExit) {
  ASSERT_TRUE(plugin.activate());
  InputEvents in;
  OutputEvents out;
  // The control register belongs to the thread and outlives the test, so it is saved here and put
  // back at the end.
  const unsigned mode = _mm_getcsr();
  // 0x8040 joins the flush-to-zero bit 0x8000 and the denormals-are-zero bit 0x0040. Starting once
  // with both clear and once with both set catches an exit that leaves them on as well as one that
  // just switches them off.
  for (unsigned start : {mode & ~0x8040u, mode | 0x8040u}) {
    _mm_setcsr(start);
    plugin.process(64, in, out);
    // Compares the whole register, so status bits raised by the block's arithmetic have to be put
    // back too.
    EXPECT_EQ(_mm_getcsr(), start);
    plugin.process(64, in, out, nullptr, /*f64=*/true);  // a failing block
    // The refused f64 block leaves process by another way out, which must restore the mode as
    // well.
    EXPECT_EQ(_mm_getcsr(), start);
  }
  _mm_setcsr(mode);
}

TEST_F(Instance, HostAutomationReachesTheValueQueries) {
  ASSERT_TRUE(plugin.activate());
  ASSERT_TRUE(plugin.start_processing());
  InputEvents in;
  OutputEvents out;
  in.param_value(10, 19, 440);
  in.param_value(20, 0, 1.6);  // rounded to a position
  in.param_value(30, 500, 1);  // no such row
  in.param_value(40, 4, std::numeric_limits<double>::quiet_NaN());
  // All four events go in with one block; the bad id and the NaN must not make it fail or keep the
  // good values out.
  ASSERT_EQ(plugin.process(128, in, out).status, CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(plugin.value(19), 440.0);
  // 1.6 lies nearer to position 2 than to 1.
  EXPECT_EQ(plugin.value(0), 2.0);
  // The NaN was not taken: the parameter still reads a finite number, compared at float precision.
  EXPECT_EQ(plugin.value(4), static_cast<double>(0.8f));
  EXPECT_EQ(out.size(), 0u);  // host values are never echoed
}

TEST_F(Instance, FlushWhileInactiveTakesHostValues) {
  InputEvents in;
  OutputEvents out;
  in.param_value(0, 152, 0.25);
  // Nothing is active, so no process call could carry the event; flush is the way in for host
  // values here.
  plugin.flush(in, out);
  EXPECT_EQ(plugin.value(152), 0.25);
  // The next activate starts from it, and it stays after activating.
  ASSERT_TRUE(plugin.activate());
  EXPECT_EQ(plugin.value(152), 0.25);
}

TEST_F(Instance, RefusesNon32BitAudioBeforeTakingAnything) {
  ASSERT_TRUE(plugin.activate());
  InputEvents in;
  OutputEvents out;
  in.param_value(0, 19, 300);
  // With f64 set only data64 is filled in, and the plug-in has to notice this before it reads the
  // event list.
  const auto refused = plugin.process(64, in, out, nullptr, /*f64=*/true);
  EXPECT_EQ(refused.status, CLAP_PROCESS_ERROR);
  // The reason is logged only in this main-thread call, so it has to come before the log is
  // checked.
  plugin.clap()->on_main_thread(plugin.clap());
  EXPECT_EQ(host.log.back(), "expected f32 audio");
  EXPECT_EQ(plugin.value(19), 1000.0);  // the block's events were not applied
  // The same list with f32 buffers is accepted at once, showing that the refusal left the instance
  // usable and the event still to be applied.
  EXPECT_EQ(plugin.process(64, in, out).status, CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(plugin.value(19), 300.0);
}

// A host passing a channel without its buffer gets the error status, and the audio thread
// allocates nothing and writes no log line for it: the refusal reaches the host's log once
// per run of refused blocks, from the main-thread callback it asks for, or at deactivate.
TEST_F(Instance, RefusedBlocksAreReportedFromTheMainThread) {
  ASSERT_TRUE(plugin.activate());
  ASSERT_TRUE(plugin.start_processing());
  const clap_plugin* p = plugin.clap();
  InputEvents in;
  OutputEvents out;
  // A good block first, so that the refusals below start a new run.
  ASSERT_EQ(plugin.process(64, in, out).status, CLAP_PROCESS_CONTINUE);

  std::vector<float> left(64);
  // Two channels are announced but the second has no buffer. The block is built by hand because
  // Plugin::process fills in both.
  float* channels[2] = {left.data(), nullptr};
  clap_audio_buffer output{};
  output.channel_count = 2;
  output.data32 = channels;
  clap_process block{};
  block.steady_time = -1;
  block.frames_count = 64;
  block.audio_outputs = &output;
  block.audio_outputs_count = 1;
  block.in_events = in.clap();
  block.out_events = out.clap();
  const auto refuse_blocks = [&](int count) {
    for (int i = 0; i < count; ++i) {
      clap_test_host::allocations::start();
      const clap_process_status status = p->process(p, &block);
      // Counting ends before the expectations, since the test framework may allocate when it
      // reports.
      const std::size_t allocations = clap_test_host::allocations::stop();
      EXPECT_EQ(status, CLAP_PROCESS_ERROR);
      EXPECT_EQ(allocations, 0u);
    }
  };
  const std::string refusal = "audio buffer has channels but no data";

  refuse_blocks(10);
  EXPECT_TRUE(host.log.empty());
  // Ten refused blocks lead to a single callback request, and the log stays empty until the
  // callback is made.
  EXPECT_EQ(host.callback_requests, 1);
  p->on_main_thread(p);
  EXPECT_EQ(host.log, std::vector<std::string>{refusal});
  p->on_main_thread(p);
  // The second callback finds nothing left to report, so the log does not grow.
  EXPECT_EQ(host.log.size(), 1u);

  // Still the same run: no second report. A good block ends it.
  refuse_blocks(3);
  // The accepted block is what ends a run. Having logged the first message does not, so these
  // three blocks ask for nothing.
  EXPECT_EQ(host.callback_requests, 1);
  ASSERT_EQ(plugin.process(64, in, out).status, CLAP_PROCESS_CONTINUE);
  refuse_blocks(3);
  EXPECT_EQ(host.callback_requests, 2);
  // A host that never calls back still hears of it when it deactivates.
  plugin.stop_processing();
  plugin.deactivate();
  EXPECT_EQ(host.log, (std::vector<std::string>{refusal, refusal}));
  // A new activation starts afresh, though its last block was refused.
  ASSERT_TRUE(plugin.activate());
  // The last block before deactivating was refused too; had the run carried over, this one would
  // pass unreported and the request count would stay at 2.
  refuse_blocks(1);
  EXPECT_EQ(host.callback_requests, 3);
  p->on_main_thread(p);
  EXPECT_EQ(host.log.size(), 3u);
}

TEST_F(Instance, StateRoundTrip) {
  ASSERT_TRUE(plugin.activate());
  InputEvents in;
  OutputEvents out;
  in.param_value(0, 19, 440);
  in.param_value(0, 379, 72);
  in.param_value(0, 394, 33);
  // The values reach the plug-in as automation in a block, so the save below has to include what
  // processing took in.
  ASSERT_EQ(plugin.process(32, in, out).status, CLAP_PROCESS_CONTINUE);
  const auto blob = plugin.save();
  ASSERT_TRUE(blob.has_value());
  // At least 12 + 8 * 395 + 8 = 3180 bytes, with 8 for each parameter.
  ASSERT_GE(blob->size(), 12u + 8u * PARAM_COUNT + 8u);
  EXPECT_EQ(std::memcmp(blob->data(), "QFRM", 4), 0);

  // A host of its own, so that its rescan and flush records come from this load alone.
  Host other_host;
  Plugin other(module, other_host, ID);
  ASSERT_TRUE(other.init());
  ASSERT_TRUE(other.load(*blob));
  // Compares all the parameters, since a load that shifted its entries could still get the changed
  // ones right.
  for (std::uint32_t id = 0; id < PARAM_COUNT; ++id) {
    ASSERT_EQ(other.value(id), plugin.value(id)) << id;
  }
  EXPECT_EQ(other.value(19), 440.0);
  EXPECT_EQ(other_host.rescans, std::vector<std::uint32_t>{CLAP_PARAM_RESCAN_VALUES});
  // The load reaches the engine through a flush while nothing processes.
  EXPECT_EQ(other_host.flush_requests, 1);
  // Saving again has to give the same bytes, so neither the order of the entries nor a value may
  // change on the way through.
  EXPECT_EQ(other.save(), blob);
}

TEST_F(Instance, RefusesDamagedState) {
  InputEvents in;
  OutputEvents out;
  in.param_value(0, 19, 440);
  // Moves the cutoff off its default of 1000, so that a failed load that resets values can be told
  // from one that changes nothing.
  plugin.flush(in, out);
  const auto good = *plugin.save();

  // Returns a copy of the good state with just four bytes replaced, so a refusal can only come
  // from that field.
  auto with_u32 = [&](std::size_t offset, std::uint32_t v) {
    auto blob = good;
    std::memcpy(blob.data() + offset, &v, 4);
    return blob;
  };
  // Four blobs break off early, after 0, 3, 8 and 100 bytes. The others keep their length and
  // spoil one field: the magic at 0, the version at 4, the parameter count at 8 and the UI count
  // at 16 + 8 * 395 = 3176.
  const std::vector<std::vector<std::uint8_t>> damaged = {
      {},
      {'Q', 'F', 'R'},
      std::vector<std::uint8_t>(good.begin(), good.begin() + 8),
      std::vector<std::uint8_t>(good.begin(), good.begin() + 100),
      with_u32(0, 0x5146524D),          // "MRFQ"
      with_u32(4, 4),                   // newer version
      with_u32(8, 0xFFFFFFFF),          // huge parameter count
      with_u32(16 + 8 * PARAM_COUNT, 0xFFFFFFFF),  // huge UI count
  };
  for (const auto& blob : damaged) {
    // Emptied for each blob, so the comparison below demands exactly one message per refusal.
    host.log.clear();
    EXPECT_FALSE(plugin.load(blob)) << blob.size();
    EXPECT_EQ(host.log, std::vector<std::string>{"invalid state (details on stderr)"});
    EXPECT_EQ(plugin.value(19), 440.0);  // nothing changed
  }
  // A refused load must not tell the host that values changed.
  EXPECT_TRUE(host.rescans.empty());
}

}  // namespace

namespace {

TEST(InstanceWithoutHome, KeepsUserPresetsInMemory) {
  const char* home = std::getenv("HOME");
  // Copied because the pointer from getenv need not stay valid once the environment is changed.
  const std::string saved = home ? home : "";
  // Unset before the module is loaded; the inner block then ends the plug-in and the module before
  // HOME comes back, so their teardown runs without it too.
  unsetenv("HOME");
  {
    Module module(QEL7T_MODULE_PATH);
    Host host;
    Plugin plugin(module, host, ID);
    // Not fatal, because a fatal check would return here and leave HOME unset for the tests that
    // follow.
    EXPECT_TRUE(plugin.init());
    EXPECT_EQ(plugin.value(0), 2.0);
  }
  // If HOME was not set to begin with, it stays unset.
  if (home) setenv("HOME", saved.c_str(), 1);
}

}  // namespace

namespace {

TEST_F(Instance, DeactivateEndsProcessing) {
  ASSERT_TRUE(plugin.activate());
  ASSERT_TRUE(plugin.start_processing());
  // stop_processing is left out on purpose: deactivating alone has to end the processing state.
  plugin.deactivate();
  ASSERT_TRUE(plugin.activate());
  // Not processing now, so a loaded state asks the host for a flush.
  const auto blob = plugin.save();
  ASSERT_TRUE(blob && plugin.load(*blob));
  // Had the plug-in still believed it was processing, it would have left the values to the next
  // block and asked for nothing.
  EXPECT_EQ(host.flush_requests, 1);
  ASSERT_TRUE(plugin.start_processing());
  ASSERT_TRUE(plugin.load(*blob));
  EXPECT_EQ(host.flush_requests, 1);  // the next block drains the link anyway
}

TEST_F(Instance, NullPointersAreRefused) {
  const clap_plugin* p = plugin.clap();
  // With a null plug-in pointer there is no instance to look at, so the functions have to check it
  // before they touch any of its data.
  EXPECT_FALSE(p->init(nullptr));
  EXPECT_FALSE(p->activate(nullptr, 48000, 1, 64));
  EXPECT_EQ(p->process(nullptr, nullptr), CLAP_PROCESS_ERROR);
  ASSERT_TRUE(plugin.activate());
  // Here the instance is valid and only the block is null, so the refusal can be reported through
  // the host's log.
  EXPECT_EQ(p->process(p, nullptr), CLAP_PROCESS_ERROR);
  p->on_main_thread(p);
  EXPECT_EQ(host.log.back(), "null pointer: clap_process");
  EXPECT_FALSE(plugin.params()->get_value(p, 0, nullptr));
  EXPECT_FALSE(plugin.params()->get_info(p, 0, nullptr));
  EXPECT_FALSE(plugin.params()->text_to_value(p, 0, nullptr, nullptr));
  EXPECT_FALSE(plugin.state()->save(p, nullptr));
  EXPECT_FALSE(plugin.state()->load(p, nullptr));
  // Returning normally is the whole check: both event lists are absent.
  plugin.params()->flush(p, nullptr, nullptr);  // nothing to take, nothing to give
}

}  // namespace

namespace {

// Each host extension is asked for once, at init, and its answer kept, whether the host
// offers it or not (a host may log every ask it cannot answer): a whole session of calls,
// failures and refused blocks included, asks nothing more.
TEST(HostExtensions, EachIsAskedOnceAtInit) {
  Module module(QEL7T_MODULE_PATH);
  for (const bool thread_check : {false, true}) {
    SCOPED_TRACE(testing::Message() << "thread check offered: " << thread_check);
    Host host;
    // Set before the plug-in exists, because the answer it gets at init is the one it keeps.
    host.offer_thread_check = thread_check;
    Plugin plugin(module, host, ID);
    ASSERT_TRUE(plugin.created());
    // Creating an instance must not query the host; CLAP allows that from init on.
    EXPECT_TRUE(host.asks.empty());  // none before init
    ASSERT_TRUE(plugin.init());
    // A copy of the counts, compared after the session with what the host has then.
    const auto at_init = host.asks;

    const clap_plugin* p = plugin.clap();
    const auto* params = plugin.params();
    clap_param_info info{};
    for (std::uint32_t i = 0; i < params->count(p); ++i) ASSERT_TRUE(params->get_info(p, i, &info));
    EXPECT_TRUE(plugin.value(19));
    // Fails on purpose, so that the logging path runs and would show a fresh ask for the log
    // extension.
    EXPECT_FALSE(plugin.value(CLAP_INVALID_ID));  // logged
    EXPECT_TRUE(plugin.value_text(19, 440));
    EXPECT_TRUE(plugin.text_value(19, "440"));
    InputEvents in;
    OutputEvents out;
    in.param_value(0, 19, 440);
    plugin.flush(in, out);
    const auto blob = plugin.save();
    ASSERT_TRUE(blob);
    EXPECT_TRUE(plugin.load(*blob));  // a rescan and a flush request
    EXPECT_FALSE(plugin.load({'Q', 'F'}));  // logged
    const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    std::uint32_t w = 0, h = 0;
    EXPECT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    EXPECT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_TRUE(gui->set_size(p, 1590, 879));
    // The editor is created, sized and destroyed inside the session, so its calls are covered by
    // the final comparison too.
    gui->destroy(p);

    ASSERT_TRUE(plugin.activate());
    ASSERT_TRUE(plugin.start_processing());
    EXPECT_EQ(plugin.process(64, in, out).status, CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(p->process(p, nullptr), CLAP_PROCESS_ERROR);
    p->on_main_thread(p);  // logs the refused block
    plugin.flush(in, out);
    plugin.stop_processing();
    plugin.deactivate();
    // The three messages are the invalid id, the damaged state and the null block, which proves
    // that the failing paths did reach the log.
    EXPECT_EQ(host.log.size(), 3u);

    // Equality of the maps catches a repeated ask for a known id as well as a first ask for a new
    // one.
    EXPECT_EQ(host.asks, at_init);
    for (const auto& [id, count] : host.asks) EXPECT_EQ(count, 1) << id;
    // Holds in both rounds: the extension is asked for even when the host withholds it, and that
    // answer is not asked for again.
    EXPECT_EQ(host.asks.count(CLAP_EXT_THREAD_CHECK), 1u);
    EXPECT_EQ(host.asks.count("clap.log"), 1u);
  }
}

}  // namespace
