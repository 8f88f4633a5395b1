// The busy cursor for the lifetime of a held interface: TSmartCursor::HourGlass()
// shows the hourglass, and releasing the last reference to what it returned
// restores the cursor that was showing before.
#pragma once

#include <memory>

#include <Qt>

class ISmartCursor {
 public:
  virtual ~ISmartCursor() = default;
};

// The platform's cursor service: the cursor that shows, and a way to set it.
class TCursorService {
 public:
  virtual ~TCursorService() = default;
  virtual Qt::CursorShape Cursor() const = 0;
  virtual void SetCursor(Qt::CursorShape shape) = 0;
  // The application's service; nullptr when there is no GUI application.
  static TCursorService* Current();
  // Replaces the service (tests); nullptr stands for a platform without one.
  static void Override(TCursorService* service);
  // Goes back to the application's service.
  static void Restore();
};

class TSmartCursor : public ISmartCursor {
 public:
  static std::shared_ptr<ISmartCursor> HourGlass();
  TSmartCursor();
  ~TSmartCursor() override;

 private:
  TCursorService* cs;
  Qt::CursorShape currCursor = Qt::ArrowCursor;
};
