// COM object identity for the filters: the non-delegating IUnknown that makes
// aggregation work, object counting for DllCanUnloadNow, and the forwarding
// IUnknown every interface of an object declares (DECLARE_IUNKNOWN).
#pragma once

#include "platform/sdk.h"

// The IUnknown an aggregating object holds on its inner object: it answers for
// the inner object itself, never forwarding to the outer one.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

// Counts the live objects of the module: DllCanUnloadNow answers S_OK only at zero.
class CBaseObject {
public:
    explicit CBaseObject(const wchar_t* name);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    static LONG ObjectsActive();

private:
    const wchar_t* name_;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    // `outer` is the aggregating object's IUnknown, or null: the object is then
    // its own owner. The outer unknown is not referenced (COM aggregation rules).
    CUnknown(const wchar_t* name, IUnknown* outer);
    ~CUnknown() override;

    // IID_IUnknown gives the non-delegating unknown itself; anything else
    // E_NOINTERFACE. Derived classes add their interfaces and call this last.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    // Deletes the object when the count reaches zero.
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // The unknown every interface forwards to: the outer object when aggregated.
    IUnknown* GetOwner() const { return owner_; }

protected:
    volatile LONG references_;

private:
    IUnknown* owner_;
};

// Hands out `unknown` through `object` with one reference added; S_OK.
HRESULT GetInterface(IUnknown* unknown, void** object);

// The three IUnknown methods of every interface of a CUnknown-derived object,
// forwarded to its owner, as aggregation requires.
#define DECLARE_IUNKNOWN                                                                       \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {            \
        return GetOwner()->QueryInterface(riid, object);                                       \
    }                                                                                          \
    ULONG STDMETHODCALLTYPE AddRef() override { return GetOwner()->AddRef(); }                 \
    ULONG STDMETHODCALLTYPE Release() override { return GetOwner()->Release(); }
