// EvalExchange: the arrays a solve call and its caller hand each other, in
// the order of ODX_solve's arguments.  A solve entry fills one from its
// arguments; the mixed-integer driver, its methods and the nested node
// solves hand it on, and a node's relay hands its request up in one.  The
// record holds pointers only: the arrays stay the caller's.
#pragma once

struct EvalExchange {
  double *x;       // n: the point of a request
  double *lambda;  // m + n
  // The status of the caller's evaluation of the request made last (0
  // when it succeeded); in a relay's request, the request code.
  int evalStatus;
  double *obj;
  double *c;           // m
  double *objGrad;     // n
  double *jac;         // nnzJ
  double *hess;        // nnzH
  double *hessVector;  // n: the vector of a product request, then the product
  void *userParams;
};
