/*
 * Keeps a process-wide table of class objects and answers questions about them: superclass,
 * properties, methods, and which class an object or a Value falls under. A class comes in through
 * an ObjCClassDeclaration, whose registerClass builds a class and metaclass pair and enters it in
 * the table. Messages and key-value access then start from object_getClass and walk the superclass
 * chain. One non-recursive mutex guards the table, the method lists and their implementations, so
 * a function that locks it must not be called while it is held. The built-in classes are entered
 * before the first lookup or registration.
 */
#include "platform/foundation/ObjCRuntime.h"
#include "platform/foundation/NSString.h"

#include <cctype>
#include <map>
#include <mutex>
#include <utility>

// Hands out references, so callers can write through them. enterLocked fills a new class this way
// before it is in the table; afterwards only the method lists change, in class_addMethod and
// class_replaceMethod, under the table's lock.
class ObjCRuntimeAccess {
 public:
  static std::string& name(objc_class& c) { return c.name_; }
  static Class& superclass(objc_class& c) { return c.superclass_; }
  static Class& meta(objc_class& c) { return c.meta_; }
  static bool& isMeta(objc_class& c) { return c.isMeta_; }
  // Held by unique_ptr so that an objc_property_t or Method given to a caller keeps its address
  // when the vector grows. Entries are not removed, so such a pointer stays good as long as its
  // class does.
  static std::vector<std::unique_ptr<objc_property>>& properties(objc_class& c) { return c.properties_; }
  static std::vector<std::unique_ptr<objc_method>>& methods(objc_class& c) { return c.methods_; }
  static std::function<std::shared_ptr<NSObject>()>& make(objc_class& c) { return c.make_; }
  static std::function<bool(const NSObject&)>& isInstance(objc_class& c) { return c.isInstance_; }
};
using A = ObjCRuntimeAccess;

namespace {

// The table lives to the end of the process: classes are never unloaded, and
// objects may ask for their class from static destructors.
struct Table {
  // Guards both maps, and also every class's method list and the imp of each method. Property
  // lists are read without it, as they do not change once the class is entered.
  std::mutex m;
  // std::less<> lets lookup search with a string_view without building a string.
  std::map<std::string, Class, std::less<>> classes;
  // C++ class names without a class of their own → the class they fall under.
  std::map<std::string, Class, std::less<>> inherited;
};
// Built on first use rather than as a global, because classes may be registered from static
// initializers of other source files, as NSValue.cpp does.
Table& table() {
  static Table* t = new Table;
  return *t;
}

// What a new class is made of, gathered without the lock and then moved into the class by
// enterLocked.
struct Declared {
  std::string name;
  Class superclass;
  std::vector<std::unique_ptr<objc_property>> props;
  std::vector<std::unique_ptr<objc_method>> instanceMethods, classMethods;
  std::function<std::shared_ptr<NSObject>()> make;
  std::function<bool(const NSObject&)> isInstance;
};

// Caller holds the table's lock; lookup would lock it again and hang.
Class rootClassLocked(Table& t) {
  auto it = t.classes.find("NSObject");
  return it == t.classes.end() ? nullptr : it->second;
}

// Caller holds the table's lock.
Class enterLocked(Table& t, Declared d) {
  // The first declaration of a name wins: a later one is dropped and its caller gets the existing
  // class, so registering twice does no harm.
  if (auto it = t.classes.find(d.name); it != t.classes.end()) return it->second;
  auto cls = std::make_shared<objc_class>();
  auto meta = std::make_shared<objc_class>();
  A::name(*cls) = d.name;
  A::name(*meta) = d.name;
  A::isMeta(*meta) = true;
  // The superclass must already be entered, since its metaclass is read just below to link the two
  // metaclass chains in parallel.
  A::superclass(*cls) = d.superclass;
  // The root's metaclass inherits from the root, so classes answer the
  // root's instance methods, as on the platform.
  A::superclass(*meta) = d.superclass ? A::meta(*d.superclass) : cls;
  A::meta(*cls) = meta;
  A::properties(*cls) = std::move(d.props);
  A::methods(*cls) = std::move(d.instanceMethods);
  A::methods(*meta) = std::move(d.classMethods);
  A::make(*cls) = std::move(d.make);
  A::isInstance(*cls) = std::move(d.isInstance);
  t.classes.emplace(d.name, cls);
  t.inherited.clear();  // a new class may fit objects better
  return cls;
}

// Takes the table's lock itself, so it must run before the caller locks. Later calls cost only the
// once_flag check.
void bootstrap() {
  static std::once_flag once;
  std::call_once(once, [] {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    Declared root;
    root.name = "NSObject";
    root.make = [] { return std::make_shared<NSObject>(); };
    // Accepts every object, so the search in object_getClass ends at NSObject at the latest when
    // nothing closer fits.
    root.isInstance = [](const NSObject&) { return true; };
    Class r = enterLocked(t, std::move(root));
    // These classes stand for kinds of Value. They get no maker and no instance test, so
    // class_createInstance answers null for them and the search in object_getClass passes over
    // them.
    auto value = [&](const char* name, const Class& super) {
      Declared d;
      d.name = name;
      d.superclass = super;
      return enterLocked(t, std::move(d));
    };
    value("NSString", r);
    value("NSNumber", r);
    value("NSNull", r);
    value("NSData", r);
    value("NSDate", r);
    // The inner call runs first, so NSArray is entered before the class that inherits from it.
    value("NSMutableArray", value("NSArray", r));
    value("NSMutableDictionary", value("NSDictionary", r));
  });
}

Class lookup(std::string_view name) {
  bootstrap();
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  auto it = t.classes.find(name);
  return it == t.classes.end() ? nullptr : it->second;
}

// Splits at commas outside quotes and brackets. For example T@"NSString",C,N,V_title gives four
// items: T@"NSString", C, N and V_title.
std::vector<std::string> splitAttributes(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  int depth = 0;  // a quoted class name or a struct may not be split
  bool quoted = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    // One step past the end acts as a comma, so the last item is pushed by the same branch as the
    // others.
    char c = i < text.size() ? text[i] : ',';
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '{' || c == '(' || c == '[')) ++depth;
    if (!quoted && (c == '}' || c == ')' || c == ']')) --depth;
    if (c == ',' && !quoted && depth <= 0) {
      items.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return items;
}

// Length of one type at `pos` of an encoding (qualifiers included), 0 when
// the text holds no type there.
size_t typeLength(const std::string& s, size_t pos) {
  size_t i = pos;
  while (i < s.size() && std::string_view("rnNoORV").find(s[i]) != std::string_view::npos) ++i;
  if (i >= s.size()) return 0;
  char c = s[i];
  // Counts only its own kind of bracket, starting at the opening one, so nested structures are
  // passed over whole. "{CGPoint=dd}" at position 0 answers 12. Text that ends before the bracket
  // closes answers 0.
  auto closing = [&](char open, char close) -> size_t {
    int depth = 0;
    for (size_t j = i; j < s.size(); ++j) {
      if (s[j] == open) ++depth;
      if (s[j] == close && --depth == 0) return j + 1 - pos;
    }
    return 0;
  };
  switch (c) {
    case 'c': case 'i': case 's': case 'l': case 'q': case 'C': case 'I': case 'S': case 'L': case 'Q':
    case 'f': case 'd': case 'B': case 'v': case '*': case '#': case ':': case '?': return i + 1 - pos;
    case '@':
      // A block may carry its own signature in angle brackets, which belongs to the type:
      // "@?<v@?q>" is one type of length 8, while a plain "@?" has length 2.
      if (i + 1 < s.size() && s[i + 1] == '?') {
        size_t j = i + 2;
        if (j < s.size() && s[j] == '<') {
          size_t end = s.find('>', j);
          return end == std::string::npos ? 0 : end + 1 - pos;
        }
        return j - pos;
      }
      if (i + 1 < s.size() && s[i + 1] == '"') {
        size_t end = s.find('"', i + 2);
        return end == std::string::npos ? 0 : end + 1 - pos;
      }
      return i + 1 - pos;
    // A pointer is as long as its mark plus the type it points to: "^{CGPoint=dd}" is 1 + 12 = 13.
    // A pointer to no readable type answers 0 as well.
    case '^': {
      size_t inner = typeLength(s, i + 1);
      return inner ? i + 1 + inner - pos : 0;
    }
    // A bit field needs its width: "b3" has length 2, a bare "b" is no type.
    case 'b': {
      size_t j = i + 1;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      return j > i + 1 ? j - pos : 0;
    }
    case '[': return closing('[', ']');
    case '{': return closing('{', '}');
    case '(': return closing('(', ')');
    default: return 0;
  }
}

// One-letter number types only; void, C strings, selectors and classes are not among them, so
// property_valueFits refuses values for such properties.
bool isScalarType(const std::string& type) {
  return type.size() == 1 && std::string_view("cislqCISLQfdB").find(type[0]) != std::string_view::npos;
}

}  // namespace

// ---------------------------------------------------------------- classes

Class objc_getClass(const std::string& name) { return lookup(name); }

Class objc_getMetaClass(const std::string& name) {
  Class c = lookup(name);
  return c ? A::meta(*c) : nullptr;
}

// For an ordinary object, finds the class registered under its className, or else the closest
// class whose instance test accepts it. Classes are objects too: a class answers its metaclass,
// and a metaclass answers the root's metaclass.
Class object_getClass(const NSObject* object) {
  if (!object) return nullptr;
  if (auto* c = dynamic_cast<const objc_class*>(object)) {
    auto& cls = const_cast<objc_class&>(*c);
    if (!A::isMeta(cls)) return A::meta(cls);
    bootstrap();
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    Class root = rootClassLocked(t);
    return root ? A::meta(*root) : nullptr;
  }
  // className and lookup are called before locking: lookup takes the same mutex.
  const std::string name = object->className();
  if (Class c = lookup(name)) return c;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  // The search result is kept per className, so objects that answer the same name share one class.
  // enterLocked empties this map whenever a class is added.
  if (auto it = t.inherited.find(name); it != t.inherited.end()) return it->second;
  Class best;
  size_t bestDepth = 0;
  for (const auto& [n, c] : t.classes) {
    // Instance tests run with the table locked, so a test must not call functions here that take
    // the lock.
    if (!A::isInstance(*c) || !A::isInstance(*c)(*object)) continue;
    size_t depth = 0;
    // The depth is the length of the superclass chain, and the deepest match is the most specific
    // one. With NSObject (1) and a direct subclass (2) both accepting, the subclass wins; on a tie
    // the name that sorts first stays.
    for (Class s = c; s; s = A::superclass(*s)) ++depth;
    if (depth > bestDepth) best = c, bestDepth = depth;
  }
  t.inherited.emplace(name, best);
  return best;
}

std::string class_getName(const Class& cls) { return cls ? A::name(*cls) : "nil"; }
Class class_getSuperclass(const Class& cls) { return cls ? A::superclass(*cls) : nullptr; }
bool class_isMetaClass(const Class& cls) { return cls && A::isMeta(*cls); }

// Null for a metaclass and for a class without a maker, such as the built-in value classes.
std::shared_ptr<NSObject> class_createInstance(const Class& cls) {
  if (!cls || A::isMeta(*cls) || !A::make(*cls)) return nullptr;
  return A::make(*cls)();
}

// A class counts as a subclass of itself. The walk from a metaclass ends at the root class, so
// metaclasses are subclasses of NSObject too.
bool class_isSubclassOfClass(const Class& cls, const Class& other) {
  if (!other) return false;
  for (Class c = cls; c; c = A::superclass(*c))
    if (c == other) return true;
  return false;
}

bool NSObject_isKindOfClass(const NSObject* object, const Class& cls) {
  if (!object || !cls) return false;
  if (Class own = object_getClass(object)) return class_isSubclassOfClass(own, cls);
  return object->className() == A::name(*cls);
}

Class NSObject_class() { return lookup("NSObject"); }

Class Value_class(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return lookup("NSNull");
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Double: return lookup("NSNumber");
    case Value::Kind::String: return lookup("NSString");
    case Value::Kind::Data: return lookup("NSData");
    case Value::Kind::Date: return lookup("NSDate");
    // Arrays and dictionaries report the mutable class, which inherits from the immutable one, so
    // they fit a property declared as either.
    case Value::Kind::Array: return lookup("NSMutableArray");
    case Value::Kind::Dictionary: return lookup("NSMutableDictionary");
    case Value::Kind::Object: return object_getClass(value.object().get());
  }
  return nullptr;
}

// ---------------------------------------------------------------- properties

std::vector<objc_property_t> class_copyPropertyList(const Class& cls) {
  std::vector<objc_property_t> out;
  if (!cls) return out;
  for (const auto& p : A::properties(*cls)) out.push_back(p.get());
  return out;
}

// Searches from the class upwards, so a subclass's property hides one of the same name further up.
objc_property_t class_getProperty(const Class& cls, const std::string& name) {
  for (Class c = cls; c; c = A::superclass(*c)) {
    for (const auto& p : A::properties(*c))
      if (p->name == name) return p.get();
  }
  return nullptr;
}

std::string property_getName(objc_property_t property) { return property ? property->name : ""; }
std::string property_getAttributes(objc_property_t property) { return property ? property->attributes : ""; }

// Matches by prefix and answers the rest of the item: "V" on T@"NSString",C,N,V_title gives
// _title. A flag without text, such as N, answers "" just as an absent attribute does.
std::string property_copyAttributeValue(objc_property_t property, const std::string& attribute) {
  if (!property || attribute.empty()) return "";
  for (const auto& item : splitAttributes(property->attributes))
    if (item.compare(0, attribute.size(), attribute) == 0) return item.substr(attribute.size());
  return "";
}

// Goes by whether there is a setter function, not by the R attribute. A null property answers
// false.
bool property_isReadOnly(objc_property_t property) { return property && !property->set; }

// Scalar properties take a number or text. Object properties take null, and otherwise a value
// whose class is, or inherits from, the declared one.
bool property_valueFits(objc_property_t property, const Value& value) {
  std::string type = property_copyAttributeValue(property, "T");
  if (type.empty()) return false;
  if (isScalarType(type)) return value.isNumber() || value.isString();
  if (type[0] != '@') return false;
  if (value.isNull() || type == "@" || type.compare(0, 2, "@?") == 0) return true;
  if (type.size() < 3 || type[1] != '"') return false;
  // Cuts the leading @" and the closing quote: @"NSString" has 11 characters, so 8 remain from
  // index 2. Protocols in angle brackets are then cut off and not checked.
  std::string name = type.substr(2, type.size() - 3);
  if (size_t angle = name.find('<'); angle != std::string::npos) name.resize(angle);
  if (name.empty()) return true;  // an id with protocols only
  Class wanted = objc_getClass(name);
  // A class that is not registered has no chain to walk, so only an object with exactly that
  // className fits.
  if (!wanted) return value.isObject() && value.object()->className() == name;
  if (value.isObject()) return NSObject_isKindOfClass(value.object().get(), wanted);
  return class_isSubclassOfClass(Value_class(value), wanted);
}

// Finds declared properties only; an unknown key gives a null Value, the same as a property that
// holds null.
Value NSObject_valueForKey(NSObject& object, const std::string& key) {
  objc_property_t p = class_getProperty(object_getClass(&object), key);
  return p && p->get ? p->get(object) : Value();
}

Value NSObject_valueForKeyPath(NSObject& object, const std::string& keyPath) {
  size_t dot = keyPath.find('.');
  Value v = NSObject_valueForKey(object, keyPath.substr(0, dot));
  while (dot != std::string::npos) {
    size_t next = keyPath.find('.', dot + 1);
    // For "a.b.c" the first pass has dot 1 and next 3 and takes "b"; the second has dot 3 and no
    // next dot, and takes the rest, "c".
    std::string key = keyPath.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
    if (v.isObject()) {
      v = NSObject_valueForKey(*v.object(), key);
    } else if (v.isDictionary()) {
      const Value* e = v.objectForKey(key);
      v = e ? *e : Value();
    } else {
      // Null, numbers, text and arrays have no keys to follow, so the whole path answers null.
      return Value();
    }
    dot = next;
  }
  return v;
}

// Answers false when there is no such property or it has no setter. The value is passed on
// unchecked; property_valueFits is the separate test for it.
bool NSObject_setValueForKey(NSObject& object, const Value& value, const std::string& key) {
  objc_property_t p = class_getProperty(object_getClass(&object), key);
  if (!p || !p->set) return false;
  p->set(object, value);
  return true;
}

// ---------------------------------------------------------------- methods

std::vector<Method> class_copyMethodList(const Class& cls) {
  std::vector<Method> out;
  if (!cls) return out;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  for (const auto& m : A::methods(*cls)) out.push_back(m.get());
  return out;
}

// Locks the table for the whole walk, because methods may be added to a class at any time. Callers
// must not hold the lock.
Method class_getInstanceMethod(const Class& cls, const SEL& name) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  for (Class c = cls; c; c = A::superclass(*c)) {
    for (const auto& m : A::methods(*c))
      if (m->name == name) return m.get();
  }
  return nullptr;
}

Method class_getClassMethod(const Class& cls, const SEL& name) {
  // Class methods are the instance methods of the metaclass. A metaclass passed in is searched as
  // it is, since stepping to its own metaclass would miss them.
  return cls ? class_getInstanceMethod(A::isMeta(*cls) ? cls : A::meta(*cls), name) : nullptr;
}

bool class_respondsToSelector(const Class& cls, const SEL& name) { return class_getInstanceMethod(cls, name); }

bool class_addMethod(const Class& cls, const SEL& name, IMP imp, const std::string& types) {
  if (!cls) return false;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  // Looks at this class alone, not its superclasses, so adding a method that is inherited
  // overrides it for this class and its subclasses.
  for (const auto& m : A::methods(*cls))
    if (m->name == name) return false;
  A::methods(*cls).push_back(std::make_unique<objc_method>(objc_method{name, types, std::move(imp)}));
  return true;
}

IMP class_replaceMethod(const Class& cls, const SEL& name, IMP imp, const std::string& types) {
  if (!cls) return nullptr;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  for (const auto& m : A::methods(*cls))
    if (m->name == name) return std::exchange(m->imp, std::move(imp));
  A::methods(*cls).push_back(std::make_unique<objc_method>(objc_method{name, types, std::move(imp)}));
  return nullptr;
}

// Needs no lock: after a method is made, only its imp changes here.
SEL method_getName(Method m) { return m ? m->name : SEL(); }

IMP method_getImplementation(Method m) {
  if (!m) return nullptr;
  // The implementation is copied out under the lock, so another thread replacing it cannot disturb
  // the caller's copy.
  std::lock_guard<std::mutex> lock(table().m);
  return m->imp;
}

std::string method_getTypeEncoding(Method m) { return m ? m->types : ""; }

IMP method_setImplementation(Method m, IMP imp) {
  if (!m) return nullptr;
  std::lock_guard<std::mutex> lock(table().m);
  return std::exchange(m->imp, std::move(imp));
}

void method_exchangeImplementations(Method a, Method b) {
  if (!a || !b) return;
  // Both change under one lock, so no sender finds the two methods sharing an implementation half
  // way through.
  std::lock_guard<std::mutex> lock(table().m);
  std::swap(a->imp, b->imp);
}

bool NSObject_respondsToSelector(const NSObject* receiver, const SEL& name) {
  return receiver && class_getInstanceMethod(object_getClass(receiver), name);
}

Value objc_msgSend(NSObject* receiver, const SEL& name, const NSArray& arguments) {
  if (!receiver) return Value();
  // Each step locks and unlocks on its own, and the copied implementation runs with the lock free,
  // so a method may send messages or replace methods, even itself. An unknown selector or a null
  // receiver answers a null Value.
  IMP imp = method_getImplementation(class_getInstanceMethod(object_getClass(receiver), name));
  return imp ? imp(receiver, arguments) : Value();
}

// The first type is the return type, the rest are arguments. "v24@0:8@16" gives v, then @, : and
// @, with the digits after each type passed over. Empty text or an unreadable type answers null.
std::shared_ptr<NSMethodSignature> NSMethodSignature::signatureWithObjCTypes(const std::string& types) {
  auto sig = std::make_shared<NSMethodSignature>();
  size_t pos = 0;
  bool first = true;
  while (pos < types.size()) {
    size_t n = typeLength(types, pos);
    if (n == 0) return nullptr;
    std::string type = types.substr(pos, n);
    pos += n;
    if (pos < types.size() && types[pos] == '-') ++pos;  // frame offsets, which say nothing here
    while (pos < types.size() && std::isdigit(static_cast<unsigned char>(types[pos]))) ++pos;
    if (first)
      sig->returnType_ = std::move(type);
    else
      sig->arguments_.push_back(std::move(type));
    first = false;
  }
  return first ? nullptr : sig;
}

// Index 0 is the receiver and 1 the selector, as in the type text; an index past the end answers
// "".
std::string NSMethodSignature::getArgumentTypeAtIndex(size_t index) const {
  return index < arguments_.size() ? arguments_[index] : "";
}

std::shared_ptr<NSMethodSignature> class_instanceMethodSignatureForSelector(const Class& cls, const SEL& name) {
  Method m = class_getInstanceMethod(cls, name);
  return m ? NSMethodSignature::signatureWithObjCTypes(m->types) : nullptr;
}

std::shared_ptr<NSMethodSignature> NSObject_methodSignatureForSelector(const NSObject* receiver, const SEL& name) {
  return receiver ? class_instanceMethodSignatureForSelector(object_getClass(receiver), name) : nullptr;
}

std::shared_ptr<NSInvocation> NSInvocation::invocationWithMethodSignature(std::shared_ptr<NSMethodSignature> signature) {
  if (!signature) return nullptr;
  auto inv = std::make_shared<NSInvocation>();
  size_t n = signature->numberOfArguments();
  // Only arguments after the receiver and selector get a slot, each starting as null: a signature
  // with three arguments gets one. The check keeps the unsigned subtraction from wrapping for
  // shorter signatures.
  inv->arguments_.assign(n > 2 ? n - 2 : 0, Value());
  inv->signature_ = std::move(signature);
  return inv;
}

void NSInvocation::setArgument(const Value& value, size_t index) {
  // Index 2 is slot 0. Indexes 0 and 1, and those past the end, are ignored.
  if (index >= 2 && index - 2 < arguments_.size()) arguments_[index - 2] = value;
}

Value NSInvocation::getArgument(size_t index) const {
  return index >= 2 && index - 2 < arguments_.size() ? arguments_[index - 2] : Value();
}

void NSInvocation::invoke() { returnValue_ = objc_msgSend(target_.get(), selector_, arguments_); }

void NSInvocation::invokeWithTarget(std::shared_ptr<NSObject> target) {
  // The target stays set, so a later invoke goes to it again.
  target_ = std::move(target);
  invoke();
}

// ---------------------------------------------------------------- declaring

ObjCClassDeclaration::ObjCClassDeclaration(std::string name, Class superclass)
    : name_(std::move(name)), superclass_(std::move(superclass)) {}

void ObjCClassDeclaration::addProperty(std::string name, std::string typeEncoding, bool readOnly, unsigned options,
                                       std::function<Value(NSObject&)> get,
                                       std::function<void(NSObject&, const Value&)> set) {
  props_.push_back({std::move(name), std::move(typeEncoding), readOnly, options, std::move(get), std::move(set)});
}

void ObjCClassDeclaration::addInstanceMethod(SEL name, std::string types, IMP imp) {
  methods_.push_back({std::move(name), std::move(types), std::move(imp), false});
}

void ObjCClassDeclaration::addClassMethod(SEL name, std::string types, IMP imp) {
  methods_.push_back({std::move(name), std::move(types), std::move(imp), true});
}

void ObjCClassDeclaration::setMaker(std::function<std::shared_ptr<NSObject>()> make) { make_ = std::move(make); }
void ObjCClassDeclaration::setInstanceTest(std::function<bool(const NSObject&)> test) { isInstance_ = std::move(test); }

Class ObjCClassDeclaration::registerClass() {
  // Must come before the lock below, which it takes itself. It also puts the built-in names in
  // first, so a declaration reusing one gets the built-in class back.
  bootstrap();
  Declared d;
  d.name = name_;
  d.superclass = superclass_;
  // The declaration is copied from, not emptied, so it can be registered again and then gets the
  // same class.
  d.make = make_;
  d.isInstance = isInstance_;
  for (auto& p : props_) {
    std::string attributes = "T" + p.type;
    if (p.readOnly) attributes += ",R";
    // Only object types get an ownership mark, and weak goes before copy. NSString is copied
    // unless declared assign, so a title property without options reads T@"NSString",C,N,V_title;
    // a read-only count of type q reads Tq,R,N,V_count.
    if (p.type[0] == '@') {
      if (p.options & ObjCPropertyWeak)
        attributes += ",W";
      else if ((p.options & ObjCPropertyCopy) || (p.type == "@\"NSString\"" && !(p.options & ObjCPropertyAssign)))
        attributes += ",C";
      else if (!(p.options & ObjCPropertyAssign))
        attributes += ",&";
    }
    attributes += ",N,V_" + p.name;
    d.props.push_back(std::make_unique<objc_property>(objc_property{p.name, attributes, p.get, p.set}));
  }
  for (auto& m : methods_)
    (m.classMethod ? d.classMethods : d.instanceMethods)
        .push_back(std::make_unique<objc_method>(objc_method{m.name, m.types, m.imp}));
  // Properties come with their accessor methods, after the declared ones.
  auto defined = [&](const SEL& name) {
    // Sees accessors already added by the loop below as well as declared methods, so the first
    // method of a name is kept and no name is entered twice.
    for (const auto& m : d.instanceMethods)
      if (m->name == name) return true;
    return false;
  };
  for (auto& p : props_) {
    if (!defined(p.name)) {
      // Copied into the closure because the method outlives this declaration and its props_.
      auto get = p.get;
      d.instanceMethods.push_back(std::make_unique<objc_method>(
          objc_method{p.name, p.type + "16@0:8", [get](NSObject* self, const NSArray&) { return get(*self); }}));
    }
    if (p.readOnly || !p.set) continue;
    // For title this makes "settitle:"; index 3 is the first letter of the property name, and
    // raising it gives "setTitle:".
    SEL setter = "set" + p.name + ":";
    // ASCII only: the C library's toupper leaves 'i' alone under tr_TR.
    setter[3] = String_asciiUpper(setter[3]);
    if (defined(setter)) continue;
    auto set = p.set;
    // A property of type q gets "v24@0:8q16", so its value is argument 2 of the signature and
    // args[0] here. A message sent without arguments sets null.
    d.instanceMethods.push_back(std::make_unique<objc_method>(
        objc_method{setter, "v24@0:8" + p.type + "16", [set](NSObject* self, const NSArray& args) {
                      set(*self, args.empty() ? Value() : args[0]);
                      return Value();
                    }}));
  }
  // Locked only now that everything is built; enterLocked expects its caller to hold the lock.
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  return enterLocked(t, std::move(d));
}
