// One-call haptics: three impact strengths, a selection tick and three
// notification kinds, played on shared generators that are kept prepared.
//
//   TapBuzz::light();      // the impact generator is replaced only when the strength changes
//   TapBuzz::success();
#pragma once

#include "platform/services/UIFeedbackGenerator.h"

#include <any>
#include <memory>

class TapticEngine {
 public:
  class Impact {
   public:
    enum class ImpactStyle { light, medium, heavy };
    Impact();
    void feedback(ImpactStyle style);
    void prepare(ImpactStyle style);

   private:
    friend class TapBuzz;
    void updateGeneratorIfNeeded(ImpactStyle style);
    ImpactStyle style_ = ImpactStyle::light;
    std::any generator_;  // the current std::shared_ptr<UIImpactFeedbackGenerator>
  };
  class Selection {
   public:
    Selection();
    void feedback();
    void prepare();

   private:
    std::any generator_;
  };
  class Notification {
   public:
    enum class NotificationType { success, warning, error };
    Notification();
    void feedback(NotificationType type);
    void prepare();

   private:
    std::any generator_;
  };

  // Made on first use, once, and kept.
  static Impact& impact();
  static Selection& selection();
  static Notification& notification();
  // Tests: the next use makes them anew.
  static void resetForTests();
};

class TapBuzz {
 public:
  static void light();
  static void medium();
  static void heavy();
  static void selection();
  static void success();
  static void warning();
  static void error();

 private:
  static void impact(TapticEngine::Impact::ImpactStyle style);
};
